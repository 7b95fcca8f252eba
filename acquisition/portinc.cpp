/*
 * Keeps the endpoint registered for each port number and passes line operations to the one that is
 * open. SetEndpoint fills the map, OPENCOM parses the mode, looks the port up and makes it
 * current, and later calls go to current until the next OPENCOM or ResetLines. The map, current
 * and the reported devices are plain shared state without a lock, so calls that touch them must
 * not overlap.
 */
#include "acquisition/portinc.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace acquisition {

namespace {

std::map<int, std::shared_ptr<LineEndpoint>>& endpoints() {
    static std::map<int, std::shared_ptr<LineEndpoint>> e;
    return e;
}
// Shares ownership, so replacing the map entry with SetEndpoint leaves the open port alive and in
// use.
std::shared_ptr<LineEndpoint> current; // the open port, if any
std::function<void(const std::string&)> reporter;
std::set<std::string> reportedDevices;

// The whole text must be a number: from_chars stops at the x of "8x", p falls short of the end and
// the result is false.
bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

} // namespace

std::optional<ModeSettings> ParseMode(std::string_view mode) {
    const auto colon = mode.find(':');
    // Three letters and at least one more character must precede the colon, which keeps name[2]
    // and substr(3) in range.
    if (colon == std::string_view::npos || colon < 4) return std::nullopt;
    const std::string_view name = mode.substr(0, colon);
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return std::nullopt;
    ModeSettings m;
    if (!parseInt(name.substr(3), m.port) || m.port < 1) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = mode.substr(colon + 1);
    // Each comma ends a field and the last field takes the rest, so "9600,N,8,1" gives four, while
    // a trailing comma adds an empty fifth and fails the count.
    while (true) {
        const auto comma = rest.find(',');
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (fields.size() != 4 || fields[1].size() != 1) return std::nullopt;
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S')
        return std::nullopt;
    m.parity = parity;
    if (!parseInt(fields[0], m.baud) || m.baud <= 0 || !parseInt(fields[2], m.dataBits) ||
        m.dataBits < 5 || m.dataBits > 8 || !parseInt(fields[3], m.stopBits) ||
        (m.stopBits != 1 && m.stopBits != 2))
        return std::nullopt;
    return m;
}

void SetEndpoint(int port, std::shared_ptr<LineEndpoint> endpoint) {
    endpoints()[port] = std::move(endpoint);
}

std::shared_ptr<LineEndpoint> Endpoint(int port) {
    auto it = endpoints().find(port);
    return it == endpoints().end() ? nullptr : it->second;
}

void ResetLines() {
    if (current) current->Close();
    current.reset();
    endpoints().clear();
    reportedDevices.clear();
}

void SetFailureReporter(std::function<void(const std::string&)> r) {
    reporter = std::move(r);
}

void ReportFailure(const std::string& device, const std::string& message) {
    // insert checks and marks in one step; the key is the device, so another message for it stays
    // untold until the set is cleared.
    if (!reportedDevices.insert(device).second) return;
    if (reporter) reporter(message);
}

void ForgetReportedFailures() {
    reportedDevices.clear();
}

namespace {
long double monotonicSeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<long double>(ns) * 1e-9L;
}
} // namespace

long double LineEndpoint::SampleInstant() {
    return monotonicSeconds();
}

void FrameBegins(std::int32_t samples, std::int32_t passes) {
    if (current) current->FrameBegins(samples, passes);
}

long double SampleInstant() {
    return current ? current->SampleInstant() : monotonicSeconds();
}

bool ExactClock() {
    return current && current->ExactClock();
}

bool DeliversSignal() {
    return !current || current->DeliversSignal();
}

const LineEndpoint* OpenEndpoint() {
    return current.get();
}

} // namespace acquisition

namespace PORTINC {

void OPENCOM(const char* mode) {
    const auto settings =
        acquisition::ParseMode(mode ? std::string_view(mode) : std::string_view());
    // Leaves before Close, so a mode that does not parse keeps the open port as it was.
    if (!settings) return;
    if (acquisition::current) acquisition::current->Close();
    // An unregistered port makes current null: the setters then do nothing and DSR reads 0.
    acquisition::current = acquisition::Endpoint(settings->port);
    if (acquisition::current) acquisition::current->Open(*settings);
}

void TXD(std::int32_t level) {
    if (acquisition::current) acquisition::current->SetTxd(level);
}

void RTS(std::int32_t level) {
    if (acquisition::current) acquisition::current->SetRts(level);
}

void DTR(std::int32_t level) {
    if (acquisition::current) acquisition::current->SetDtr(level);
}

std::int32_t DSR() {
    return acquisition::current ? acquisition::current->Dsr() : 0;
}

} // namespace PORTINC
