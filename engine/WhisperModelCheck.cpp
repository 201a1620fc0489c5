/*
 * Walks a whisper.cpp model file in its stored order: magic, eleven header fields, mel filter
 * table, vocabulary, then tensor records until the end of the file. Each size is checked against
 * bounds before the bytes it names are skipped, so nothing is allocated from file contents. Cursor
 * measures its position against the file size taken once up front, so a read or skip past the end
 * fails before reaching the stream. The first failed check returns a message naming the damaged
 * section, and a file walked exactly to its end passes.
 */
#include "WhisperModelCheck.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>

namespace parlo {

namespace {

class Cursor {
public:
    // If the size cannot be taken, the stream is forced into a failed state, so problem() reports
    // the file as unreadable.
    explicit Cursor(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        if (ec) in_.setstate(std::ios::failbit);
    }
    bool good() const { return static_cast<bool>(in_); }
    bool atEnd() const { return good() && position_ == size_; }
    bool int32(std::int32_t& value) {
        // size_ - position_ cannot underflow, because position_ only grows by amounts already
        // checked against the remainder.
        if (size_ - position_ < 4) return false;
        in_.read(reinterpret_cast<char*>(&value), 4);
        position_ += 4;
        return good();
    }
    bool skip(std::uint64_t bytes) {
        // The count is compared with what remains rather than added to position_, so a huge count
        // cannot overflow.
        if (bytes > size_ - position_) return false;
        // Short stretches are read through: seeking drops the stream's buffer every time.
        if (bytes <= sizeof scratch_) in_.read(scratch_, static_cast<std::streamsize>(bytes));
        else in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
        position_ += bytes;
        return good();
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    // Holds the bytes of short skips that are read through.
    char scratch_[4096];
};

// Both bounds are inclusive.
bool within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

}  // namespace

std::optional<std::string> WhisperModelCheck::problem(const std::filesystem::path& model) {
    Cursor file(model);
    if (!file.good()) return "cannot read the model file";
    std::int32_t magic = 0;
    // The first four bytes, read in host order as a 32-bit integer, must equal the expected magic.
    if (!file.int32(magic) || magic != 0x67676d6c) return "not a whisper model (bad magic)";

    std::int32_t h[11];  // vocab, audio ctx/state/head/layer, text ctx/state/head/layer, mels, ftype
    for (auto& value : h)
        if (!file.int32(value)) return "the model header is cut short";
    const std::int32_t nVocab = h[0], audioState = h[2], audioHead = h[3], textState = h[6], textHead = h[7];
    // The audio and text state widths must be equal and divide evenly by their head counts. For
    // example, 512 with 8 heads passes, while 512 with 7 heads fails.
    if (!within(nVocab, 51864, 52000) || !within(h[1], 1, 1 << 16) || !within(audioState, 1, 1 << 16) ||
        !within(audioHead, 1, 1024) || !within(h[4], 1, 1024) || !within(h[5], 1, 1 << 16) ||
        !within(textState, 1, 1 << 16) || !within(textHead, 1, 1024) || !within(h[8], 1, 1024) ||
        !within(h[9], 1, 1024) || audioState != textState || audioState % audioHead != 0 ||
        textState % textHead != 0)
        return "the model header holds impossible sizes";
    // Only the remainder after GGML_QNT_VERSION_FACTOR is taken as the file type. A type that maps
    // to GGML_TYPE_COUNT counts as unknown.
    if (ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h[10] % GGML_QNT_VERSION_FACTOR)) == GGML_TYPE_COUNT)
        return "the model header names an unknown weight type";

    std::int32_t nMel = 0, nFft = 0;
    // The filter table is nMel times nFft values of 4 bytes each. At the bounds that is 1024 ×
    // 65536 × 4 bytes, computed in 64 bits.
    if (!file.int32(nMel) || !file.int32(nFft) || !within(nMel, 1, 1024) || !within(nFft, 1, 1 << 16) ||
        !file.skip(std::uint64_t(nMel) * std::uint64_t(nFft) * 4))
        return "the model's mel filters are damaged";

    std::int32_t words = 0;
    // There can be no more stored words than the header's vocabulary size.
    if (!file.int32(words) || !within(words, 0, nVocab)) return "the model's vocabulary is damaged";
    for (std::int32_t i = 0; i < words; ++i) {
        std::int32_t length = 0;
        // Each word is a length followed by that many bytes.
        if (!file.int32(length) || !within(length, 0, 1 << 16) || !file.skip(std::uint64_t(length)))
            return "the model's vocabulary is damaged";
    }

    // No tensors at all is a file whisper.cpp accepts (an empty model, for testing).
    while (!file.atEnd()) {
        std::int32_t dims = 0, nameLength = 0, type = 0;
        // A tensor record is dims, name length and type, then dims extents, the name and the data.
        if (!file.int32(dims) || !file.int32(nameLength) || !file.int32(type) || !within(dims, 1, 4) ||
            !within(nameLength, 1, 255) || !within(type, 0, GGML_TYPE_COUNT - 1))
            return "the model's tensor table is damaged";
        const auto ggmlType = static_cast<ggml_type>(type);
        // Types ggml reports with a zero size or block size cannot be sized, so they are refused
        // before the modulo below.
        if (ggml_type_size(ggmlType) == 0 || ggml_blck_size(ggmlType) <= 0)
            return "the model's tensor table is damaged";
        std::int64_t ne[4] = {1, 1, 1, 1};
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!file.int32(extent) || !within(extent, 1, 1 << 24)) return "the model's tensor table is damaged";
            ne[d] = extent;
        }
        // A row must hold whole blocks. With a block of 32, a row of 100 fails because 100 % 32 =
        // 4.
        if (ne[0] % ggml_blck_size(ggmlType) != 0) return "the model's tensor table is damaged";
        // The data size is one row's bytes times the other three extents. For example, an F32
        // tensor of 384 × 1500 is 384 × 4 × 1500 bytes.
        const std::uint64_t bytes = std::uint64_t(ggml_row_size(ggmlType, ne[0])) * std::uint64_t(ne[1]) *
                                    std::uint64_t(ne[2]) * std::uint64_t(ne[3]);
        // The name comes before the data in each record.
        if (!file.skip(std::uint64_t(nameLength)) || !file.skip(bytes)) return "the model file is cut short";
    }
    return std::nullopt;
}

}  // namespace parlo
