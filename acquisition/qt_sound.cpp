// The sound system through Qt Multimedia: built as the program's sound module,
// loaded when a sound input is first used (see sound_system.h).
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <mutex>

#include "acquisition/sound_system.h"

namespace acquisition {
namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

// Takes what Qt Multimedia delivers on its thread and writes it, as mono
// floats, into the ring.
class RingWriter : public QIODevice {
  public:
    // The ring is borrowed and must outlive the writer. The device is opened here because
    // QIODevice refuses writes while closed.
    RingWriter(SampleRing* ring, QAudioFormat format) : ring_(ring), format_(format) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Takes the whole block and returns size even when it ends inside a frame: the odd bytes wait
    // in pending_ for the next block.
    qint64 writeData(const char* data, qint64 size) override {
        const int frameBytes = format_.bytesPerFrame();
        const int channels = format_.channelCount();
        if (frameBytes <= 0) return size;
        // Counted before the append, since size would otherwise be added twice. With 4-byte
        // frames, 2 bytes waiting and 9 arriving make 11 / 4 = 2 frames, and 3 bytes stay behind.
        const qint64 frames = (pending_.size() + size) / frameBytes;
        pending_.append(data, static_cast<qsizetype>(size));
        mono_.resize(static_cast<std::size_t>(frames));
        for (qint64 i = 0; i < frames; ++i) {
            const char* f = pending_.constData() + i * frameBytes;
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += format_.normalizedSampleValue(f + c * format_.bytesPerSample());
            // The mean, not the sum, keeps several full-scale channels within -1 to 1.
            mono_[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
        }
        pending_.remove(0, static_cast<qsizetype>(frames * frameBytes));
        ring_->Write(mono_.data(), mono_.size());
        return size;
    }

  private:
    SampleRing* ring_;
    QAudioFormat format_;
    QByteArray pending_;
    std::vector<float> mono_;
};

// Asks for mono at the device's own rate, or 48000 if that is below 8000, first as Float, then as
// Int16. If neither is supported, the preferred format is taken whole, perhaps with several
// channels, which RingWriter mixes down.
QAudioFormat chooseFormat(const QAudioDevice& device) {
    QAudioFormat format;
    const int preferred = device.preferredFormat().sampleRate();
    format.setSampleRate(preferred >= 8000 ? preferred : 48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format)) return format;
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format)) return format;
    return device.preferredFormat();
}

// Runs one input on a thread of its own. The source and writer are created and deleted there; what
// leaves that thread goes through the ring, failed_ and the locked error_.
class QtCapture : public SoundCapture {
  public:
    QtCapture(const QAudioDevice& chosen, const QAudioFormat& format, SampleRing* ring)
        : description_(text(chosen.description())) {
        context_ = new QObject;
        context_->moveToThread(&thread_);
        thread_.setObjectName(QStringLiteral("sound input"));
        thread_.start();
        // Queued, so the constructor need not wait for the device to open, and a failure shows up
        // later through Failed. The device and format are captured by value because the arguments
        // may be gone by then.
        QMetaObject::invokeMethod(
            context_,
            [this, ring, chosen, format] {
                writer_ = new RingWriter(ring, format);
                // The buffer set below holds 40000 microseconds: at 48000 Hz in mono Float, 1920
                // frames or 7680 bytes.
                input_ = new QAudioSource(chosen, format);
                // Small blocks, so that a frame ending at the present finds it there.
                input_->setBufferSize(format.bytesForDuration(40000));
                QObject::connect(
                    input_, &QAudioSource::stateChanged, context_, [this](QAudio::State state) {
                        // A requested stop also reaches StoppedState, so only one with an error
                        // counts as a failure.
                        if (state == QAudio::StoppedState && input_->error() != QAudio::NoError)
                            failWith(QCoreApplication::translate("acquisition", "ohlásil chybu"));
                    });
                input_->start(writer_);
                if (input_->error() != QAudio::NoError)
                    failWith(
                        QCoreApplication::translate("acquisition", "nepodařilo se ho spustit"));
            },
            Qt::QueuedConnection);
    }
    // Blocks until the cleanup has run on thread_, so it must be called from another thread or it
    // would wait for itself.
    ~QtCapture() override {
        if (!thread_.isRunning()) return;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                // The source goes before the writer it delivers to.
                if (input_) input_->stop();
                delete input_;
                delete writer_;
                input_ = nullptr;
                writer_ = nullptr;
                delete context_;
                context_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    std::string Description() const override { return description_; }
    bool Failed(std::string& why) override {
        if (!failed_.load()) return false;
        std::lock_guard<std::mutex> guard(lock_);
        why = error_;
        return true;
    }

  private:
    void failWith(const QString& why) {
        std::lock_guard<std::mutex> guard(lock_);
        error_ = why.toStdString();
        failed_ = true;
    }
    QThread thread_;
    QObject* context_ = nullptr; // lives in thread_
    QAudioSource* input_ = nullptr;
    RingWriter* writer_ = nullptr;
    std::string description_;
    std::atomic<bool> failed_{false};
    std::mutex lock_; // guards error_, written on the device thread
    std::string error_;
};

class QtSound : public SoundSystem {
  public:
    std::vector<AudioInput> Inputs() override {
        std::vector<AudioInput> inputs;
        const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            inputs.push_back(
                {text(QString::fromUtf8(d.id())), text(d.description()), d.id() == preferred.id()});
        return inputs;
    }

    std::unique_ptr<SoundCapture> Start(const std::string& wanted,
                                        const std::function<SampleRing*(double rate)>& ringAt,
                                        Outcome& outcome) override {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        QAudioDevice chosen;
        if (wanted.empty()) {
            chosen = QMediaDevices::defaultAudioInput();
        } else {
            const QString want = QString::fromStdString(wanted);
            for (const QAudioDevice& d : inputs)
                if (QString::fromUtf8(d.id()) == want) chosen = d;
            // Only without an exact id does the text count as the start of a description, in any
            // case: "usb" finds "USB Microphone", and the first in the list wins.
            if (chosen.isNull())
                for (const QAudioDevice& d : inputs)
                    if (d.description().startsWith(want, Qt::CaseInsensitive)) {
                        chosen = d;
                        break;
                    }
        }
        if (inputs.isEmpty()) {
            outcome = Outcome::NoInputs;
            return nullptr;
        }
        if (chosen.isNull()) {
            outcome = Outcome::NotFound;
            return nullptr;
        }
        const QAudioFormat format = chooseFormat(chosen);
        // Uses the rate of the chosen format, which may differ from the one first asked for. The
        // capture does not own the ring, which must outlive it.
        SampleRing* ring = ringAt(format.sampleRate());
        // Started means a device was chosen and its opening is about to be queued; errors in
        // opening come through Failed.
        outcome = Outcome::Started;
        return std::make_unique<QtCapture>(chosen, format, ring);
    }
};

} // namespace
} // namespace acquisition

// C linkage keeps the name unmangled, so it can be looked up in the loaded module. The caller owns
// the returned object.
extern "C" __attribute__((visibility("default"))) acquisition::SoundSystem*
hive_analyzer_sound_system() {
    return new acquisition::QtSound;
}
