// Writes QIMWICON as PNG files for the desktop's icon theme, drawn at each size asked for:
// FOLDER/qimw-SIZE.png.
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "qimw_resources.h"

// Draws the icon afresh for each SIZE argument, maps its palette indices to ARGB pixels and saves
// one PNG per size. Sizes are taken in order, so a bad size or a failed save ends the run and
// leaves the files already written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "%s: no icon of size %s\n", argv[0], argv[i]);
            return 2;
        }
        const qimw::IconImage icon = qimw::DrawQimwIcon(size);
        QImage image(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                std::uint8_t index = icon.pixels[static_cast<std::size_t>(y * size + x)];
                // Indices 0 to 15 pick an opaque colour; a higher one, such as 0xFF, becomes 0,
                // which is fully transparent in ARGB32.
                image.setPixel(x, y, index < 16 ? qimw::kQimwIcon.palette[index] : 0u);
            }
        }
        const QString file =
            QString::fromLocal8Bit(argv[1]) + "/qimw-" + QString::number(size) + ".png";
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
