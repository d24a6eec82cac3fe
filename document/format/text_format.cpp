// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/format/text_format.h"

#include "document/format/byte_scan.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace quillet {

namespace {

using namespace byte_scan;

enum class SeqKind { valid, malformed, truncated };

struct Seq {
    SeqKind kind;
    int length;  // valid: bytes in the sequence; malformed: bytes in its maximal subpart
};

// Classifies the sequence that starts at p (p < e). A malformed sequence's length is its
// maximal subpart, at least one byte; decoding resumes right after it. A truncated one is a
// so-far-valid prefix that reaches e.
inline Seq classify(const uchar8 *p, const uchar8 *e)
{
    const uchar8 c = p[0];
    if (c < 0x80)
        return {SeqKind::valid, 1};
    int need;
    uchar8 lo = 0x80;
    uchar8 hi = 0xBF;
    if (c < 0xC2) {
        return {SeqKind::malformed, 1};  // continuation byte, or overlong C0/C1
    } else if (c < 0xE0) {
        need = 1;
    } else if (c < 0xF0) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;  // overlong
        else if (c == 0xED)
            hi = 0x9F;  // surrogates
    } else if (c < 0xF5) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;  // overlong
        else if (c == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        return {SeqKind::malformed, 1};
    }
    const qint64 avail = e - p;
    if (avail < 2)
        return {SeqKind::truncated, 1};
    if (p[1] < lo || p[1] > hi)
        return {SeqKind::malformed, 1};
    for (int i = 2; i <= need; ++i) {
        if (avail <= i)
            return {SeqKind::truncated, i};
        if ((p[i] & 0xC0) != 0x80)
            return {SeqKind::malformed, i};
    }
    return {SeqKind::valid, need + 1};
}

// Skips the longest run from p that needs no repair: valid UTF-8 and, when StopAtCr, no CR.
// Returns where it stopped (e, a CR, or a malformed or truncated sequence) and adds the run's
// code points to cps.
template <bool StopAtCr>
const uchar8 *scan_clean(const uchar8 *p, const uchar8 *e, qint64 &cps)
{
    // Lanes flagged in the result hold a non-ASCII byte or (when StopAtCr) a CR. The CR test
    // can flag extra lanes only above a real CR, so the first flagged lane is exact.
    const auto flags = [](std::uint64_t w) {
        if constexpr (StopAtCr)
            return (w | has_byte(w, CR_LANES)) & LANE_HIGH;
        else
            return w & LANE_HIGH;
    };
    const uchar8 *const start = p;
    qint64 continuation = 0;  // code points = bytes skipped - continuation bytes
    for (;;) {
        if (e - p >= 8) {
            const std::uint64_t mask = flags(load_word(p));
            if (!mask) {
                // Plain ASCII: keep going four words at a time while it lasts.
                p += 8;
                while (e - p >= 32) {
                    const std::uint64_t any = flags(load_word(p)) | flags(load_word(p + 8))
                        | flags(load_word(p + 16)) | flags(load_word(p + 24));
                    if (any)
                        break;
                    p += 32;
                }
                continue;
            }
            p += first_lane(mask);
        } else {
            while (p < e && *p < 0x80 && !(StopAtCr && *p == '\r'))
                ++p;
            if (p == e)
                break;
        }
        if (*p < 0x80)
            break;  // a CR
        // A run of multi-byte sequences. The checks are branches that predict well on
        // uniform text, which keeps the loads off the loop's critical path.
        while (e - p >= 4) {
            // Bytes in memory order from the low end: c | b1 << 8 | b2 << 16 | b3 << 24.
            const quint32 w = qFromLittleEndian<quint32>(p);
            if ((w & 0x80) == 0)
                goto next_ascii;
            if ((w & 0xC0E0) == 0x80C0) {
                if ((w & 0x1E) == 0)
                    goto done;  // overlong C0, C1
                p += 2;
                continuation += 1;
            } else if ((w & 0xC0C0F0) == 0x8080E0) {
                // E0 with b1 < A0 is overlong; ED with b1 >= A0 a surrogate.
                const quint32 t = w & 0x200F;
                if (t == 0 || t == 0x200D)
                    goto done;
                p += 3;
                continuation += 2;
            } else if ((w & 0xC0C0C0F8) == 0x808080F0) {
                // The top bits of the code point, from c and b1, must be 0x10..0x10F.
                const quint32 top = ((w & 0x07) << 6) | ((w >> 8) & 0x3F);
                if (top - 0x10 > 0x10F - 0x10)
                    goto done;
                p += 4;
                continuation += 3;
            } else {
                goto done;
            }
        }
        // Fewer than four bytes left: check them the careful way.
        while (p < e && *p >= 0x80) {
            const Seq s = classify(p, e);
            if (s.kind != SeqKind::valid)
                goto done;
            p += s.length;
            continuation += s.length - 1;
        }
    next_ascii:;
    }
done:
    cps += (p - start) - continuation;
    return p;
}

// Repaired output written through a raw pointer; it grows geometrically when replacement
// characters make it longer than the input.
class Output {
public:
    explicit Output(qint64 expected)
        : buffer_(expected, Qt::Uninitialized), at_(buffer_.data()),
          end_(buffer_.data() + buffer_.size())
    {
    }
    qint64 size() const { return at_ - buffer_.data(); }
    void put(const void *data, qint64 n)
    {
        if (end_ - at_ < n)
            grow(n);
        std::memcpy(at_, data, size_t(n));
        at_ += n;
    }
    void put(char c)
    {
        if (end_ == at_)
            grow(1);
        *at_++ = c;
    }
    QByteArray take()
    {
        const qint64 used = size();
        buffer_.resize(used);
        // Do not keep much unused room: the text may be held for a long time.
        if (buffer_.capacity() - used > used / 4 + 64)
            buffer_.squeeze();
        return std::move(buffer_);
    }

private:
    void grow(qint64 n)
    {
        const qint64 used = size();
        buffer_.resize(qMax(buffer_.size() * 2, used + n + 64));
        at_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.size();
    }

    QByteArray buffer_;
    char *at_;
    char *end_;
};

} // namespace

qint64 count_code_points(const char *data, qint64 size)
{
    const auto *p = reinterpret_cast<const uchar8 *>(data);
    const uchar8 *const e = p + size;
    qint64 continuation = 0;
    // Continuation bytes (10xxxxxx) are counted in byte lanes; a lane can take 255 words
    // before it must be emptied into the total.
    while (e - p >= 8) {
        qint64 words = (e - p) / 8;
        if (words > 255)
            words = 255;
        std::uint64_t lanes = 0;
        for (qint64 i = 0; i < words; ++i, p += 8) {
            const std::uint64_t w = load_word(p);
            lanes += ((w & ~(w << 1)) & LANE_HIGH) >> 7;
        }
        const std::uint64_t pairs = (lanes & LANE_LOW) + ((lanes >> 8) & LANE_LOW);
        continuation += qint64((pairs * 0x0001000100010001ULL) >> 48);
    }
    for (; p < e; ++p)
        continuation += (*p & 0xC0) == 0x80;
    return size - continuation;
}

QByteArray Utf8Reader::feed(const QByteArray &chunk)
{
    return feed_bytes(chunk.constData(), chunk.size(), &chunk);
}

QByteArray Utf8Reader::feed_bytes(const char *data, qint64 size, const QByteArray *owner)
{
    if (size <= 0)
        return {};
    const auto *const begin = reinterpret_cast<const uchar8 *>(data);
    const uchar8 *const e = begin + size;
    const uchar8 *p = begin;
    // What must go before the rest of this piece: a sequence the last piece cut off.
    uchar8 head[8];
    int head_size = 0;

    if (pending_size_ > 0) {
        // Finish the sequence from at most three more bytes.
        uchar8 joined[8];
        std::memcpy(joined, pending_, pending_size_);
        const int more = size < 3 ? int(size) : 3;
        std::memcpy(joined + pending_size_, begin, more);
        const Seq s = classify(joined, joined + pending_size_ + more);
        if (s.kind == SeqKind::truncated) {
            // Only when the piece was too short to finish it: hold back all of it.
            std::memcpy(pending_ + pending_size_, begin, more);
            pending_size_ += more;
            return {};
        }
        if (s.kind == SeqKind::valid) {
            std::memcpy(head, joined, s.length);
            head_size = s.length;
        } else {
            std::memcpy(head, REPLACEMENT_UTF8, REPLACEMENT_UTF8_SIZE);
            head_size = int(REPLACEMENT_UTF8_SIZE);
            ++replacements_;
        }
        ++code_points_;
        // The pending bytes were a valid prefix, so the sequence ends inside this piece.
        p += s.length - pending_size_;
        pending_size_ = 0;
    }
    if (skip_lf_ && p < e) {
        if (*p == '\n')
            ++p;
        skip_lf_ = false;
    }

    const bool no_cr = std::memchr(p, '\r', size_t(e - p)) == nullptr;
    const auto scan = [no_cr, this](const uchar8 *from, const uchar8 *to) {
        qint64 cps = 0;
        const uchar8 *stop = no_cr ? scan_clean<false>(from, to, cps)
                                   : scan_clean<true>(from, to, cps);
        code_points_ += cps;
        return stop;
    };
    const uchar8 *q = scan(p, e);
    if (q == e && p == begin && head_size == 0) {
        if (owner)
            return *owner;
        return QByteArray(data, size);
    }

    Output out(head_size + (e - p) + 16);
    out.put(head, head_size);
    for (;;) {
        out.put(p, q - p);
        p = q;
        if (p == e)
            break;
        if (*p == '\r') {
            out.put('\n');
            ++code_points_;
            ++p;
            if (p == e) {
                skip_lf_ = true;
                break;
            }
            if (*p == '\n')
                ++p;
        } else {
            const Seq s = classify(p, e);
            if (s.kind == SeqKind::truncated) {
                std::memcpy(pending_, p, size_t(e - p));
                pending_size_ = int(e - p);
                break;
            }
            out.put(REPLACEMENT_UTF8, REPLACEMENT_UTF8_SIZE);
            ++code_points_;
            ++replacements_;
            p += s.length;
        }
        q = scan(p, e);
    }
    return out.take();
}

QByteArray Utf8Reader::finish()
{
    QByteArray out;
    if (pending_size_ > 0) {
        // A so-far-valid prefix is one maximal subpart.
        out = QByteArray(REPLACEMENT_UTF8, REPLACEMENT_UTF8_SIZE);
        ++code_points_;
        ++replacements_;
        pending_size_ = 0;
    }
    skip_lf_ = false;
    return out;
}

QByteArray decode_text_file(QByteArrayView raw, qint64 *code_points, qint64 *replacements)
{
    Utf8Reader reader;
    QByteArray out = reader.feed_bytes(raw.data(), raw.size(), nullptr);
    out += reader.finish();
    if (code_points)
        *code_points = reader.code_points();
    if (replacements)
        *replacements = reader.replacements();
    return out;
}

bool has_line_ends(QByteArrayView text, LineEnd line_end)
{
    if (line_end == LineEnd::lf)
        return text.isEmpty() || std::memchr(text.data(), '\r', text.size()) == nullptr;
    // Every CR must start a CR LF and every LF must end one.
    const char *const data = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] == '\r') {
            if (i + 1 >= n || data[i + 1] != '\n')
                return false;
            ++i;
        } else if (data[i] == '\n') {
            return false;
        }
    }
    return true;
}

QByteArray with_line_ends(QByteArrayView text, LineEnd line_end)
{
    QByteArray out;
    append_with_line_ends(text, line_end, out);
    return out;
}

void append_with_line_ends(QByteArrayView text, LineEnd line_end, QByteArray &out)
{
    const char *p = text.data();
    const char *const e = p + text.size();
    if (line_end == LineEnd::lf) {
        // Only CR LF and lone CR need rewriting.
        out.reserve(out.size() + text.size());
        while (p < e) {
            const auto *q = static_cast<const char *>(std::memchr(p, '\r', e - p));
            if (!q) {
                out.append(p, e - p);
                break;
            }
            out.append(p, q - p);
            out.append('\n');
            p = q + 1;
            if (p < e && *p == '\n')
                ++p;
        }
        return;
    }
    // Room for a CR before every LF of a typical text without growing again.
    out.reserve(out.size() + text.size() + text.size() / 16 + 16);
    while (p < e) {
        const char *q = p;
        while (q < e && *q != '\r' && *q != '\n')
            ++q;
        out.append(p, q - p);
        if (q == e)
            break;
        out.append("\r\n", 2);
        p = q + 1;
        if (*q == '\r' && p < e && *p == '\n')
            ++p;
    }
}

} // namespace quillet
