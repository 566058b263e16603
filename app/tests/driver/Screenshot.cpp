/*
 * Captures a screen rectangle and writes it as a PNG file. saveScreenshot copies the area with
 * BitBlt into a 32-bit top-down DIB section, then reorders each pixel from BGRA to RGB. encodePng
 * prefixes every row with a filter byte of 0, compresses all rows with zlib at level 9 into a
 * single IDAT chunk, and wraps it between the signature, IHDR and IEND. putChunk frames each chunk
 * with its length and a CRC.
 */
#include "Screenshot.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/WinHandles.h"

namespace driver {

namespace {

// Writes the four bytes most significant first, as PNG requires; for example, 300 becomes 00 00 01
// 2C.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and data but not the length, so the range starts after the length
    // bytes already written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// RGB rows, top first, as an 8-bit truecolour PNG.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> raw;
    // Each row is one filter byte plus three bytes per pixel; a 10 by 2 image gives 2 × 31 = 62
    // bytes.
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const auto* row = rgb.data() + static_cast<size_t>(y) * width * 3;
        raw.insert(raw.end(), row, row + width * 3);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // Bit depth 8 and colour type 2 (truecolour RGB), followed by the compression, filter and
    // interlace methods, all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace

bool saveScreenshot(const RECT& area, const std::wstring& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    {
        const platform::WindowDc screen(nullptr);
        const platform::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
        const platform::UniqueBitmap bitmap(
            CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!memory || !bitmap) return false;
        const platform::SelectedObject selected(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY);
        // Makes sure the GDI copy has finished before the DIB's bits are read directly.
        GdiFlush();
        const auto* bgra = static_cast<const std::uint8_t*>(bits);
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
            rgb[i * 3 + 0] = bgra[i * 4 + 2];
            rgb[i * 3 + 1] = bgra[i * 4 + 1];
            rgb[i * 3 + 2] = bgra[i * 4 + 0];
        }
    }

    const std::vector<std::uint8_t> png = encodePng(width, height, rgb);
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"wb"), fclose);
    if (!file) return false;
    const bool written = fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    // release hands the FILE over so it is closed once; a failure at close, such as buffered data
    // that cannot be flushed, also counts as a failed write.
    return fclose(file.release()) == 0 && written;
}

}  // namespace driver
