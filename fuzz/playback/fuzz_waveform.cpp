#include "fuzz_support.h"
#include "waveform_data.h"
#include "waveform_library.h"

#include <cmath>

// The waveform builder on any bytes written to a file: it answers an envelope or nothing, never
// more values than the decimation keeps, every value finite and within -1 to 1 with the peak
// at 1 unless all are 0, and what the program shows (the automatic choice of reader) has as
// many values as a straight read of the whole file in blocks.

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FUZZ_CHECK(init_waveform_library());
    return 0;
}

namespace {

void check_envelope(const QList<float> &v)
{
    FUZZ_CHECK(!v.isEmpty());
    FUZZ_CHECK(v.size() < 2 * WAVEFORM_TARGET_SAMPLES);
    float peak = 0;
    for (float x : v) {
        FUZZ_CHECK(std::isfinite(x));
        FUZZ_CHECK(std::fabs(x) <= 1.0f);
        peak = std::max(peak, std::fabs(x));
    }
    FUZZ_CHECK(peak == 0.0f || peak == 1.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString path = fuzz_scratch_dir() + QStringLiteral("/input.wav");
    fuzz_write_file(path, data, size);

    const std::optional<QList<float>> automatic = build_waveform(path, WaveformReadMode::Auto);
    const std::optional<QList<float>> blocks = build_waveform(path, WaveformReadMode::Blocks);
    const std::optional<QList<float>> seek = build_waveform(path, WaveformReadMode::Seek);
    for (const auto *v : {&automatic, &blocks, &seek})
        if (*v)
            check_envelope(**v);
    FUZZ_CHECK(bool(automatic) == bool(blocks) || bool(automatic) == bool(seek));
    // Forced seeking may read past a header's false frame count (a header promising more
    // frames than the file holds gives more values than reading it through); the automatic
    // choice must not.
    if (automatic && blocks)
        FUZZ_CHECK(automatic->size() == blocks->size());
    return 0;
}
