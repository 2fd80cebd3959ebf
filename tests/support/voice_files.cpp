/*
 * Builds Core Audio and AMR voice files as byte strings in memory. cafFromAdts walks the ADTS
 * stream, strips each frame's header and keeps the payload as one packet, then wraps the packets
 * in big-endian chunks: desc, kuki, pakt and data. The helpers nest from the inside out, since a
 * length prefix needs its finished body.
 */
#include "voice_files.h"

#include <QList>
#include <QtEndian>

#include <cstring>

namespace lumaret::test {

namespace {

// Takes the lowest byte first and fills from the end, so be(1024, 4) gives 00 00 04 00. Bits above
// the given width are dropped.
QByteArray be(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

QByteArray chunk(const char *type, const QByteArray &body)
{
    return QByteArray(type, 4) + be(quint64(body.size()), 8) + body;
}

// A length in an MPEG-4 descriptor or the packet table: seven bits a byte, high bits first.
QByteArray descriptorLength(quint32 n)
{
    // 300 gives 82 2C: the low seven bits (0x2C) come last with the top bit clear, and the 2 left
    // over goes before them with it set.
    QByteArray out(1, char(n & 0x7F));
    for (n >>= 7; n; n >>= 7)
        out.prepend(char(0x80 | (n & 0x7F)));
    return out;
}

QByteArray descriptor(quint8 tag, const QByteArray &body)
{
    return QByteArray(1, char(tag)) + descriptorLength(quint32(body.size())) + body;
}

const int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                          16000, 12000, 11025, 8000,  7350};

}  // namespace

QByteArray cafFromAdts(const QByteArray &adts)
{
    QList<QByteArray> packets;
    int profile = -1, rateIndex = 0, channels = 0;
    for (qsizetype at = 0; at + 7 <= adts.size();) {
        const auto *h = reinterpret_cast<const quint8 *>(adts.constData() + at);
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            return {};
        const int header = (h[1] & 0x01) ? 7 : 9;
        const int length = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
        // A length below the header size would stall the walk or give a negative payload size.
        if (length < header || at + length > adts.size())
            return {};
        // Overwritten by each frame, so the last one describes the whole file.
        profile = (h[2] >> 6) & 0x03;
        rateIndex = (h[2] >> 2) & 0x0F;
        channels = ((h[2] & 0x01) << 2) | ((h[3] >> 6) & 0x03);
        packets.append(adts.mid(at + header, length - header));
        at += length;
    }
    if (packets.isEmpty() || rateIndex >= int(std::size(kAdtsRates)))
        return {};

    const int objectType = profile + 1;
    QByteArray audioConfig;
    // Five bits of object type, four of rate index, four of channels: type 2, index 4 (44100) and
    // 2 channels give 12 10.
    audioConfig.append(char((objectType << 3) | (rateIndex >> 1)));
    audioConfig.append(char(((rateIndex & 1) << 7) | (channels << 3)));
    const QByteArray decoderConfig = QByteArray("\x40\x15", 2) + be(0, 3) + be(64000, 4) +
                                     be(64000, 4) + descriptor(0x05, audioConfig);
    const QByteArray cookie = be(0, 4) + descriptor(0x03, be(0, 2) + QByteArray(1, '\0') +
                                                              descriptor(0x04, decoderConfig) +
                                                              descriptor(0x06, "\x02"));

    const double rate = kAdtsRates[rateIndex];
    quint64 bits = 0;
    // be() shifts an integer, so the rate's bit pattern is copied, not its value.
    std::memcpy(&bits, &rate, sizeof bits);
    const QByteArray desc =
        be(bits, 8) + "aac " + be(0, 4) + be(0, 4) + be(1024, 4) + be(quint64(channels), 4) + be(0, 4);

    QByteArray table = be(quint64(packets.size()), 8) + be(quint64(packets.size()) * 1024, 8) +
                       be(0, 4) + be(0, 4);
    QByteArray data = be(0, 4);  // edit count
    for (const QByteArray &p : packets) {
        table += descriptorLength(quint32(p.size()));
        data += p;
    }
    return QByteArray("caff\x00\x01\x00\x00", 8) + chunk("desc", desc) + chunk("kuki", cookie) +
           chunk("pakt", table) + chunk("data", data);
}

QByteArray amrNarrowBand(double seconds)
{
    // Frame type 0 with the quality bit set, then its 12 bytes; 50 frames a second.
    QByteArray out("#!AMR\n");
    // The fraction is cut off: 0.03 seconds gives one frame.
    const int frames = int(seconds * 50);
    for (int i = 0; i < frames; ++i)
        out += QByteArray(1, '\x04') + QByteArray(12, char(i * 37 & 0xFF));
    return out;
}

}  // namespace lumaret::test
