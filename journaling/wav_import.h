// A recorded sound file as journal entries: the file read in blocks, each
// block band-limited to the converter's rate as the `wav:` port plays it,
// read at the converter's instants through its 8-bit codes, and cut into
// frames of 2048 samples that are summed, averaged and fitted exactly as a
// recording ("Záznam") does. A file of up to a minute is one entry; a longer
// one gives an entry for every minute.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "acquisition/wav_reader.h"
#include "journal/journal.h"
#include "journaling/entries.h"
#include "journaling/settings.h"

namespace journaling {

struct ImportedEntry {
    journal::Entry entry;              // timed at its last frame's end, as a recording completes
    std::int64_t fromMs = 0, toMs = 0; // the sound it averages
};

struct ImportedSound {
    acquisition::WavFormat format;
    std::vector<ImportedEntry> entries; // oldest first
};

// How long one entry's sound may be: a file up to this long is one entry.
inline constexpr double kImportEntrySeconds = 60.0;

// The entries of the WAV file at `path`, whose first sample was heard at
// startMs, sampled at `converterRate` with the settings `at` (its sensitivity
// and gain) and recorded under `entry` (colony, source; the rate and the
// scale are the converter's: hertz per bin = rate / 2048). `raw` sees every
// block of the file's own samples (mono, full scale ±1) before band-limiting;
// `progress` the share read so far. FftSetup(2048) must have run. No entry
// when the file is too short for one frame. Throws rt::Error naming the file:
// not a WAV file, damaged, unreadable.
ImportedSound ImportWav(const std::string& path, double converterRate, const RecordingSettings& at,
                        const Settings& entry, std::int64_t startMs,
                        const std::function<void(std::span<const float>)>& raw = {},
                        const std::function<void(double)>& progress = {});

} // namespace journaling
