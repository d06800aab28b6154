/*
 * Builds one frame's bytes in a buffer sized for the padded pixels and the trailer. The pixels
 * come from packFrame when an output model is set, else from encodePixels, and the late-clock
 * shift then works on the packed bytes. The trailer follows at the padded offset, and the
 * short-frame cut comes last because it moves that offset.
 */
#include "frame_encoding.h"

#include <algorithm>
#include <cstring>

namespace zi::sim {

namespace {

void encodePixels(const StreamLayout& layout, const std::vector<uint16_t>& samples, uint8_t* out) {
    const uint64_t pixelBytes = layout.pixelBytes;
    const uint16_t* in = samples.data();
    if (layout.ycbcr) {
        const size_t count = std::min<size_t>(samples.size(), pixelBytes);
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<uint8_t>(in[i]);
        }
        return;
    }
    if (layout.bytesPerPixel == 1) {
        // Keeps the top eight bits, so 1023 at 10 bits becomes 255; the depth must be at least 8
        // or the shift wraps.
        const unsigned shift = layout.sampleBits - 8;
        const size_t count = std::min<size_t>(samples.size(), pixelBytes);
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<uint8_t>(in[i] >> shift);
        }
        return;
    }
    // Samples below 10 bits move up to the bus's top lines: 200 at 8 bits goes out as 800.
    const unsigned wireBits = std::max(layout.sampleBits, 10u);
    const unsigned up = wireBits - layout.sampleBits;
    const size_t pixels = std::min<size_t>(samples.size(), pixelBytes / 2);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned v = static_cast<unsigned>(in[i]) << up;
        uint8_t* pair = out + 2 * i;
        if (!layout.swizzled) {
            pair[0] = static_cast<uint8_t>(v & 0xFF);
            pair[1] = static_cast<uint8_t>(v >> 8);
        } else if (wireBits == 10) {
            // The bus's top eight bits first, the two low bits in the next byte.
            pair[0] = static_cast<uint8_t>(v >> 2);
            pair[1] = static_cast<uint8_t>(v & 3);
        } else {
            const unsigned low = v & 15;
            pair[0] = static_cast<uint8_t>(v >> 4);
            // The low four bits go out with their pairs exchanged: 0xABC gives 0xAB, then 0x3.
            pair[1] = static_cast<uint8_t>((low >> 2) | ((low & 3) << 2));
        }
    }
}

} // namespace

void encodeFrame(const FrameEncoding& e, const std::vector<uint16_t>& samples,
                 std::vector<uint8_t>& wire) {
    const uint64_t packet = std::max<uint64_t>(1, e.format.packetSize);
    const uint64_t trailerSize = e.format.trailerSize;
    const uint64_t pixelBytes = e.layout.pixelBytes;
    // Rounds up to whole packets: 1000 pixel bytes in 512-byte packets take 1024, and the zero
    // fill supplies the filler.
    const uint64_t padded = (pixelBytes + packet - 1) / packet * packet;
    wire.assign(padded + trailerSize, 0);
    if (e.modelled != nullptr)
        packFrame(*e.modelled, e.layout, samples, wire.data());
    else
        encodePixels(e.layout, samples, wire.data());
    // The pixels move forward over the lost clock and the freed tail is zeroed, so the trailer's
    // offset and count stay unchanged.
    if (e.dropLeadingClock && pixelBytes > e.clockBytes) {
        std::memmove(wire.data(), wire.data() + e.clockBytes, pixelBytes - e.clockBytes);
        std::memset(wire.data() + pixelBytes - e.clockBytes, 0, e.clockBytes);
    }

    uint8_t* trailer = wire.data() + padded;
    const size_t signatureBytes = std::min<size_t>(e.format.signature.size(), trailerSize);
    std::copy_n(e.format.signature.begin(), signatureBytes, trailer);
    if (e.badSignature && signatureBytes > 0) {
        trailer[0] ^= 0xFF;
    }
    if (trailerSize >= 16) {
        trailer[14] = static_cast<uint8_t>(e.frameNumber >> 8);
        trailer[15] = static_cast<uint8_t>(e.frameNumber & 0xFF);
    }
    if (trailerSize >= 2) {
        // Zero means the last packet is full. For 1000 bytes and 512-byte packets it is 488, or
        // 244 when counted in 2-byte clocks.
        uint64_t remainder = pixelBytes % packet;
        if (e.lastPacketInClocks && remainder != 0) {
            remainder /= std::max(1u, e.clockBytes);
        }
        trailer[trailerSize - 2] = static_cast<uint8_t>((remainder >> 8) & 0xFF);
        trailer[trailerSize - 1] = static_cast<uint8_t>(remainder & 0xFF);
    }
    if (e.shortFrame && padded >= packet) {
        // Removes the last pixel packet with its filler; the trailer closes up behind the
        // remaining packets.
        wire.erase(wire.begin() + static_cast<long>(padded - packet),
                   wire.begin() + static_cast<long>(padded));
    }
}

} // namespace zi::sim
