/*
 * Turns an xwd dump held in memory into an RGB32 image. The header's big-endian fields give the
 * layout, which is checked against the data's size before a pixel is read; then each pixel is put
 * together in the dump's byte order and split by its colour masks. A failed check returns a null
 * image.
 */
#include "xwd_image.h"

#include <cstdint>

namespace {

// Does no range check of its own: the caller makes sure that offset + 4 bytes are there.
std::uint32_t be32(const QByteArray& d, int offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + offset;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Counts the zero bits below the mask: 0xff00 gives 8. An empty mask gives 0 instead of looping
// forever.
int shiftOf(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

} // namespace

QImage ImageFromXwd(const QByteArray& data, QString* error) {
    auto fail = [&](const char* why) {
        if (error) *error = QString::fromLatin1(why);
        return QImage();
    };
    if (data.size() < 100) return fail("dump too short");
    const std::uint32_t headerSize = be32(data, 0);
    const std::uint32_t format = be32(data, 8);
    const int width = int(be32(data, 16));
    const int height = int(be32(data, 20));
    const std::uint32_t byteOrder = be32(data, 28);
    const std::uint32_t bitsPerPixel = be32(data, 44);
    const std::uint32_t bytesPerLine = be32(data, 48);
    const std::uint32_t redMask = be32(data, 56), greenMask = be32(data, 60),
                        blueMask = be32(data, 64);
    const std::uint32_t ncolors = be32(data, 76);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24))
        return fail("not a 24/32-bit ZPixmap dump");
    // The pixels follow the header and a colour map of 12 bytes an entry: 256 entries move them on
    // by 3072 bytes.
    const qsizetype pixels = qsizetype(headerSize) + qsizetype(ncolors) * 12;
    if (data.size() < pixels + qsizetype(bytesPerLine) * height) return fail("dump truncated");
    QImage img(width, height, QImage::Format_RGB32);
    const int bytes = int(bitsPerPixel / 8);
    const int rs = shiftOf(redMask), gs = shiftOf(greenMask), bs = shiftOf(blueMask);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.constData()) + pixels +
                          qsizetype(bytesPerLine) * y;
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + x * bytes;
            std::uint32_t v = 0;
            // With byte order 0 the first byte is the lowest, so 10 20 30 (hex) reads as 0x302010,
            // otherwise as 0x102030.
            for (int i = 0; i < bytes; ++i)
                v |= byteOrder == 0 ? std::uint32_t(p[i]) << (8 * i)
                                    : std::uint32_t(p[i]) << (8 * (bytes - 1 - i));
            out[x] = qRgb(int((v & redMask) >> rs), int((v & greenMask) >> gs),
                          int((v & blueMask) >> bs));
        }
    }
    return img;
}
