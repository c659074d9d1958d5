#include "screen.h"

#include "board.h"
#include "rfbclient.h"

#include <QString>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace screen {

namespace {

QImage artwork(const std::string &name)
{
    return QImage(QString::fromStdString(simboard::fixture("app/media/" + name + ".png")))
        .convertToFormat(QImage::Format_RGB32)
        .scaled(272, 480);
}

bool near(QRgb p, QRgb q)
{
    return std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
           std::abs(qBlue(p) - qBlue(q)) <= 8;
}

// The page backgrounds a first page or a key can lead to.
const char *const kBackgrounds[] = {"Avvio", "Lingua", "UnitaDiMisura", "Disclaimer", "SchermataDiLavoro"};

}  // namespace

// Against each other background, only the pixels where the two differ count
// (the backgrounds share most of their artwork); 65 % of them must show the
// expected one (the page's texts cover some).
bool showsBackground(const QImage &screen, const std::string &expected, std::string *why)
{
    const QImage mine = artwork(expected);
    for (const char *other : kBackgrounds) {
        if (expected == other)
            continue;
        const QImage theirs = artwork(other);
        long differ = 0, mineShown = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (near(mine.pixel(x, y), theirs.pixel(x, y)))
                    continue;
                ++differ;
                if (near(screen.pixel(x, y), mine.pixel(x, y)))
                    ++mineShown;
            }
        }
        if (differ > 0 && mineShown * 20 < differ * 13) {
            *why = "rather " + std::string(other) + ": " + std::to_string(mineShown) + " of " +
                   std::to_string(differ) + " telling pixels";
            return false;
        }
    }
    return true;
}

std::string waitForBackground(int port, const std::string &expected)
{
    std::string why = "no screen read";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    while (std::chrono::steady_clock::now() < deadline) {
        QImage screen = rfb::grabScreen(port, &why);
        if (!screen.isNull()) {
            if (screen.size() != QSize(272, 480))
                why = "a screen of another size";
            else if (showsBackground(screen.convertToFormat(QImage::Format_RGB32), expected, &why))
                return expected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return why;
}

}  // namespace screen
