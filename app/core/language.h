// Texts of the operator application in six languages.
//
// languageClass keeps the selected language code ("/opt/language.cfg") and
// the text table "/opt/language.csv": one column per language, headed by
// its code, one row per text id. It also reads the per-language notes and
// the licence note. Mixin base of MainWindow and of every page but the
// splash page; each holds its own instance and its own copy of the table.
#ifndef LANGUAGE_H
#define LANGUAGE_H

#include <QString>
#include <QStringList>

class QIODevice;

class languageClass
{
public:
    enum { numLanguages = 6 };
    // Kinds of getNote.
    enum { noteStartWarm = 0, noteStartCal = 1, noteDisclaimer = 2, noteLicence = 3 };

    languageClass();
    ~languageClass();

    // Reads the whole text table; 1 when read, 0 when it cannot be opened
    // (the columns are then empty).
    int readLanguageFile();
    // Reads the table from an opened file or other device into the six
    // columns (emptied first); readLanguageFile reads the file with it.
    void readLanguageTable(QIODevice &file);
    // The text of an id in the column headed by lang (column 0 when no
    // column has that code); empty for an id outside the column.
    QString getString(QString lang, int id);
    // Re-reads the selected code from "/opt/language.cfg" ("it" when the
    // file is missing, empty when its first line is empty).
    QString getLanguageSelected();
    // Stores a changed code in memory and in "/opt/language.cfg".
    void setLanguageSelected(QString code);
    // The whole text of a note: 0 warm-up, 1 calibration, 2 disclaimer
    // (files "/opt/startWarm.", "/opt/startCal.", "/opt/disclaimer." + code),
    // 3 the licence note with the Qt version in place of "******".
    QString getNote(QString lang, int kind);

    QString languageSelected;
    QStringList languageColumn[numLanguages];
};

#endif  // LANGUAGE_H
