// Writes QIMWICON as a PNG file, for the desktop's icon theme.
#include <QImage>
#include <cstdio>

#include "qimw_resources.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const win::IconResource& icon = qimw::kQimwIcon;
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            std::uint8_t index = icon.pixels[y * icon.width + x];
            image.setPixel(x, y, index < 16 ? icon.palette[index] : 0u);
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
