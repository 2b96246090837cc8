/*
 * Reads a big-endian sound bank: a 20-byte header, a list of 16-bit words that holds the calls,
 * then the samples back to back. `parse` has to go in file order, because each sample's start is
 * known only from the sizes before it. Once parsed, a call's `sequence` turns its loop flags into
 * samples played once and samples repeated, while a sample's `decode` hands its coded frames to
 * the DSP-ADPCM decoder.
 */
#include "formats/audio/bank.hpp"

#include <cstring>

namespace wux::formats {

namespace {

constexpr std::uint64_t kBankHeader = 20;
constexpr std::uint64_t kSampleHead = 48;
// 48 + 96 = 144 bytes come before a sample's coded data.
constexpr std::uint64_t kSampleFull = kSampleHead + kDspHeaderSize;

AudioError mid_call() { return AudioError::invalid("call list ends mid-call"); }

}  // namespace

Result<SoundBank, AudioError> SoundBank::parse(Bytes data) {
    const std::uint64_t len = data.size();
    if (len < kBankHeader) return Err(AudioError::truncated(0, kBankHeader));
    if (std::memcmp(data.data(), "KNBV", 4) != 0) return Err(AudioError::WrongMagic{"KNBV"});
    const std::uint64_t list_size = be32(data, 4);
    const std::uint32_t version = be32(data, 8);
    // Only the low 16 bits are compared, so 0x00020106 passes too; `bank.version` keeps the whole
    // word.
    if ((version & 0xFFFF) != 0x0106) return Err(AudioError::BankVersion{version});
    const std::uint32_t call_count = be32(data, 12);
    const std::uint32_t sample_count = be32(data, 16);
    // Sizes are 64-bit, so adding a 32-bit field from the file can't wrap and slip past the check.
    if (kBankHeader + list_size > len) return Err(AudioError::truncated(kBankHeader, kBankHeader + list_size));

    SoundBank bank;
    bank.version = version;
    const std::uint8_t* words = data.data() + kBankHeader;
    const std::uint64_t k = list_size / 2;
    auto word = [&](std::uint64_t i) { return be16(words + 2 * i); };
    std::uint64_t p = 0;
    for (std::uint32_t c = 0; c < call_count; ++c) {
        if (p >= k) return Err(mid_call());
        SoundCall call;
        std::uint64_t q = p;
        for (;; ++q) {
            if (q >= k) return Err(mid_call());
            const std::uint16_t w = word(q);
            // One word is one step: 0xC005 is sample 5 with the loop start set, and its top bit
            // makes it the last step of the call.
            call.steps.push_back({std::uint16_t(w & 0xFFF), (w & 0x4000) != 0, (w & 0x2000) != 0});
            if (w & 0x8000) break;
        }
        // Three more words must follow the last step. With q = 4 they are words 5 to 7, so k has
        // to be at least 8.
        if (q + 3 >= k) return Err(mid_call());
        call.volume = word(q + 1);
        call.weight = word(q + 2);
        call.third = word(q + 3);
        bank.calls.push_back(std::move(call));
        p = q + 4;
    }
    if (p != k) return Err(AudioError::invalid("call list size doesn't match its calls"));

    std::uint64_t o = kBankHeader + list_size;
    for (std::uint32_t s = 0; s < sample_count; ++s) {
        if (o + kSampleHead > len) return Err(AudioError::truncated(o, o + kSampleHead));
        const std::uint8_t* h = data.data() + o;
        if (std::memcmp(h, "VAGp", 4) != 0) return Err(AudioError::WrongMagic{"VAGp"});
        if (be32(h + 4) != 0x28) return Err(AudioError::invalid("VAG sample without a DSP-ADPCM header"));
        if (o + kSampleFull > len) return Err(AudioError::truncated(o + kSampleHead, o + kSampleFull));
        const std::uint64_t d = be32(h + 12);
        if (o + kSampleFull + d > len) return Err(AudioError::truncated(o + kSampleFull, o + kSampleFull + d));
        BankSample sample;
        sample.name = cstr_lossy(Bytes(h + 32, 16));
        sample.rate = be32(h + 16);
        // The slice is exactly the header's size, the only thing that `DspHeader::parse` checks,
        // so `value()` can't fail here.
        sample.header = DspHeader::parse(Bytes(h + kSampleHead, kDspHeaderSize)).value();
        sample.data.assign(h + kSampleFull, h + kSampleFull + d);
        bank.samples.push_back(std::move(sample));
        o += kSampleFull + d;
    }

    // Steps are checked only now because the calls come before the samples in the file.
    for (const SoundCall& call : bank.calls)
        for (const CallStep& step : call.steps)
            if (step.sample >= bank.samples.size())
                return Err(AudioError::MissingSample{step.sample, bank.samples.size()});
    return bank;
}

// Steps play in order until the first loop-back, which ends the walk; later steps are left out
// because the loop never reaches them.
Result<CallSequence, AudioError> SoundCall::sequence() const {
    CallSequence seq;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].loop_back) {
            seq.once.push_back(steps[i].sample);
            continue;
        }
        // Searches backwards from the loop-back step itself, so a step with both flags loops
        // alone. For steps 7, 8 (start), 9 (back), `start` is 1: `once` is cut from {7, 8} to {7}
        // and `looped` becomes {8, 9}.
        std::size_t e = i + 1;
        while (e > 0 && !steps[e - 1].loop_start) --e;
        if (e == 0) return Err(AudioError::invalid("loop-back step with no loop start in its call"));
        const std::size_t start = e - 1;
        seq.once.resize(start);
        for (std::size_t j = start; j <= i; ++j) seq.looped.push_back(steps[j].sample);
        return seq;
    }
    return seq;
}

std::vector<std::int16_t> BankSample::decode() const {
    // A trailing part of a frame is dropped: 20 bytes hold 2 whole frames, so at most 28 samples.
    const std::uint64_t whole = std::uint64_t(data.size() / kDspFrameBytes) * kDspFrameSamples;
    return dsp::decode(data, header, std::size_t(std::min<std::uint64_t>(whole, header.sample_count)));
}

}  // namespace wux::formats
