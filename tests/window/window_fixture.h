// The window tests' fixture: the shared one, with COM1 serving a script.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"

namespace window_test {

class WindowTest : public testing_support::FormTest {
  protected:
    void SetUp() override {
        // COM1 serves `script` round and round; COM2 a constant mid-level.
        com1 = std::make_shared<testing_support::ScriptedLine>([this]() -> std::uint8_t {
            if (script.empty()) return 128;
            return script[next_++ % script.size()];
        });
        FormTest::SetUp();
    }

    // The converter's codes from the next sample on.
    void Serve(std::vector<std::uint8_t> codes) {
        script = std::move(codes);
        next_ = 0;
    }

    QString SettingsPath() const { return Path(QStringLiteral("nastav.cfg")); }

    void WriteSettings(const QByteArray& bytes) const {
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadSettingsBytes() const {
        QFile f(SettingsPath());
        if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
        return f.readAll();
    }
    QStringList DirEntries() const {
        return QDir(QString::fromStdString(Dir()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::vector<std::uint8_t> script;

  private:
    std::size_t next_ = 0;
};

} // namespace window_test
