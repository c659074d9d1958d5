#include "screen.h"

#include "board.h"
#include "rfbclient.h"

#include <QString>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace screen {

namespace {

// The artwork at the screen's size, decoded once per name.
const QImage &artwork(const std::string &name)
{
    static std::mutex mutex;
    static std::map<std::string, QImage> decoded;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = decoded.find(name);
    if (it == decoded.end())
        it = decoded
                 .emplace(name, QImage(QString::fromStdString(simboard::fixture("app/media/" + name + ".png")))
                                    .convertToFormat(QImage::Format_RGB32)
                                    .scaled(272, 480))
                 .first;
    return it->second;
}

bool near(QRgb p, QRgb q)
{
    return std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
           std::abs(qBlue(p) - qBlue(q)) <= 8;
}

// The page backgrounds a first page or a key can lead to.
const std::vector<std::string> kBackgrounds = {"Avvio", "Lingua", "UnitaDiMisura", "Disclaimer", "SchermataDiLavoro"};

}  // namespace

bool showsBackground(const QImage &screen, const std::string &expected, std::string *why)
{
    return showsBackground(screen, expected, kBackgrounds, why);
}

// Against each other background, only the pixels where the two differ count
// (the backgrounds share most of their artwork); 65 % of them must show the
// expected one (the page's texts cover some).
bool showsBackground(const QImage &screen, const std::string &expected, const std::vector<std::string> &others,
                     std::string *why)
{
    if (screen.size() != QSize(272, 480)) {
        *why = "a screen of another size";
        return false;
    }
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    const QImage &mine = artwork(expected);
    for (const std::string &other : others) {
        if (expected == other)
            continue;
        const QImage &theirs = artwork(other);
        long differ = 0, mineShown = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto *s = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            const auto *m = reinterpret_cast<const QRgb *>(mine.constScanLine(y));
            const auto *t = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                if (near(m[x], t[x]))
                    continue;
                ++differ;
                if (near(s[x], m[x]))
                    ++mineShown;
            }
        }
        if (differ > 0 && mineShown * 20 < differ * 13) {
            *why = "rather " + other + ": " + std::to_string(mineShown) + " of " + std::to_string(differ) +
                   " telling pixels";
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
            if (showsBackground(screen, expected, &why))
                return expected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return why;
}

}  // namespace screen
