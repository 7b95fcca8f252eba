// A fresh analyser window in its own temporary AppDir, with scripted
// converters on COM1 and COM2 and the error box replaced by a list.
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

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(env_.Valid());
        // COM1 serves `script` round and round; COM2 a constant mid-level.
        com1 = std::make_shared<testing_support::ScriptedLine>([this]() -> std::uint8_t {
            if (script.empty()) return 128;
            return script[next_++ % script.size()];
        });
        com2 = testing_support::ScriptedLine::Constant(128);
        PORTINC::SetEndpoint(1, com1);
        PORTINC::SetEndpoint(2, com2);
    }

    void TearDown() override { form.reset(); }

    void Create() { form = std::make_unique<p1::TForm1>(); }

    // The converter's codes from the next sample on.
    void Serve(std::vector<std::uint8_t> codes) {
        script = std::move(codes);
        next_ = 0;
    }

    std::string Dir() const { return dir_.path().toStdString(); }
    QString SettingsPath() const { return dir_.filePath(QStringLiteral("nastav.cfg")); }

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
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<testing_support::ScriptedLine> com1, com2;
    std::vector<std::uint8_t> script;

  private:
    testing_support::FormEnvironment env_;
    const QTemporaryDir& dir_ = env_.Dir();
    std::size_t next_ = 0;

  protected:
    std::vector<std::string>& errors = env_.errors;
    std::vector<std::string>& questions = env_.questions;
    bool& answer = env_.answer; // to the questions

    std::unique_ptr<p1::TForm1> form;
};

} // namespace window_test
