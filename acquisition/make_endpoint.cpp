/*
 * Builds the endpoint for a port choice: the hive, tone, Wav and audio kinds each become a signal
 * source inside a SimulatedConverter, while a device becomes a SerialPortEndpoint.
 */
#include "acquisition/endpoints.h"

#include "acquisition/audio_source.h"
#include "acquisition/pacing.h"
#include "acquisition/seams.h"
#include "acquisition/serial_port.h"
#include "acquisition/signal_sources.h"

namespace acquisition {

std::shared_ptr<acquisition::LineEndpoint> MakeEndpoint(const PortChoice& choice) {
    auto simulated = [&](std::unique_ptr<SignalSource> source) {
        // A factory set in seams wins; otherwise MakePacedClock also starts the pace measurement
        // in the background.
        std::unique_ptr<ConverterClock> c =
            seams::SimulatedClock ? seams::SimulatedClock() : MakePacedClock();
        return std::make_shared<SimulatedConverter>(std::move(source), std::move(c));
    };
    switch (choice.kind) {
    case PortChoice::Kind::Hive:
        return simulated(std::make_unique<SyntheticHive>(choice.seed));
    case PortChoice::Kind::Tone:
        return simulated(std::make_unique<PureTone>(choice.frequency));
    case PortChoice::Kind::Wav:
        return simulated(std::make_unique<WavSource>(choice.path));
    case PortChoice::Kind::Audio:
        return simulated(std::make_unique<AudioSource>(choice.path));
    case PortChoice::Kind::Device:
        return std::make_shared<SerialPortEndpoint>(choice.path);
    case PortChoice::Kind::None:
        break;
    }
    // None, like a value outside the enum, yields null, which stands for nothing connected.
    return nullptr;
}

} // namespace acquisition
