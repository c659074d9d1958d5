// Reader of the rotary encoder's input event device "/dev/input/encoder0".
//
// The application declares it but never creates it: the encoder reaches
// the pages as Up and Down key events of the window server's keyboard
// driver. When run, slotProcess() blocks in its read loop and emits
// signalEncoderEvent(code) for every press of KEY_UP (103) or KEY_DOWN
// (108); it returns when a read brings less than one whole event.
#ifndef ENCODERINPUT_H
#define ENCODERINPUT_H

#include <QObject>

class encoderInputClass : public QObject
{
    Q_OBJECT

public:
    explicit encoderInputClass(QObject *parent = nullptr);
    ~encoderInputClass() override;

signals:
    void signalEncoderEvent(int eventEncoder);

public slots:
    void slotProcess();
};

#endif  // ENCODERINPUT_H
