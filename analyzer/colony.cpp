// Colony reference curves: select and load, store the last live spectrum.
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "analyzer/form1.h"
#include "analyzer/window_journal.h"
#include "journaling/entries.h"
#include "runtime/runtime.h"

namespace p1 {

namespace {

// The text as the error box shows it, with control characters made visible.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

// The longest file name AppDir takes.
std::size_t MaxNameLength() {
    const long n = ::pathconf(AppDir.empty() ? "." : AppDir.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// Edit3's text names a file in AppDir and nothing else; anything that could
// reach another directory, or that no file can be called, is refused before
// any file is touched.
std::string ColonyPath(const std::string& name) {
    const std::string file = name + ".dat";
    bool ok = !name.empty() && name.find_first_of("/\\:") == std::string::npos &&
              name.find("..") == std::string::npos && file.size() <= MaxNameLength();
    if (ok) {
        for (const QChar c : QString::fromStdString(name))
            if (c.category() == QChar::Other_Control) ok = false;
    }
    if (!ok)
        throw rt::Error("'" + rt::QuotedText(Printable(name)) +
                        "' is not a valid colony file name");
    return rt::JoinPath(AppDir, file);
}

} // namespace

void TForm1::ScrollBar6Change() {
    Edit3->SetText(rt::FormatGeneral(ScrollBar6->Position(), 3));
    const std::string path = ColonyPath(Edit3->Text());

    // The whole file is converted before RefCurve changes, so a damaged file
    // leaves the previous colony's curve whole. Bins the file does not reach
    // are 0, as for a missing file; lines after the last bin are not read.
    std::int32_t curve[analysis::kBinSlots] = {};
    if (rt::FileExists(path)) {
        rt::TextReader colonyFile(path);
        for (std::int32_t k = analysis::kFirstBin; k <= analysis::kLastBin && !colonyFile.Eof();
             ++k)
            curve[k] = rt::StrToInt(colonyFile.ReadLine());
        colonyFile.Close();
    }
    std::copy(curve + analysis::kFirstBin, curve + analysis::kLastBin + 1,
              RefCurve + analysis::kFirstBin);
}

void TForm1::Button8Click() {
    const std::string path = ColonyPath(Edit3->Text());
    // Replaced as a whole (see rt::FileReplacer), so a failed write leaves the
    // previous reference intact.
    rt::AtomicTextWriter colonyFile(path);
    for (ScanIndex = analysis::kFirstBin; ScanIndex <= analysis::kLastBin; ++ScanIndex)
        colonyFile.WriteLine(rt::IntToStr(SpectrumY[ScanIndex]));
    colonyFile.Commit();
    PortReopen();
    Journal().Reference(journalSettings(), SpectrumImageHeight);
}

} // namespace p1
