// What every window test needs around a fresh TForm1: a temporary directory
// of its own as the current directory (so it becomes AppDir), the analyser
// state, the serial lines and every seam reset, errors collected instead of
// shown in a modal box, and questions answered without one. The destructor
// puts all of it back.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "support/all_seams.h"
#include "support/lines_environment.h"
#include "support/scripted_line.h"
#include "ui/seams.h"

namespace testing_support {

class FormEnvironment {
  public:
    FormEnvironment() : oldDir_(QDir::currentPath()) {
        valid_ = dir_.isValid() && QDir::setCurrent(dir_.path());
        p1::ResetState();
        ResetAllSeams();
        ui::seams::ErrorBox.Replace([this](const std::string& m) { errors.push_back(m); });
        ui::seams::QuestionBox.Replace([this](const QString& q) {
            questions.push_back(q.toStdString());
            return answer;
        });
    }
    ~FormEnvironment() {
        ResetAllSeams();
        QDir::setCurrent(oldDir_);
    }
    FormEnvironment(const FormEnvironment&) = delete;
    FormEnvironment& operator=(const FormEnvironment&) = delete;

    // False when the directory could not be made or entered.
    bool Valid() const { return valid_; }
    const QTemporaryDir& Dir() const { return dir_; }

    std::vector<std::string> errors;
    // Questions asked, answered with `answer` ("Ne" unless a test says otherwise).
    std::vector<std::string> questions;
    bool answer = false;

  private:
    LinesEnvironment lines_;
    QTemporaryDir dir_;
    QString oldDir_;
    bool valid_ = false;
};

// The fixture every window test derives from: the environment above, scripted
// converters on COM1 and COM2 (a constant code each until a test says
// otherwise), and the window itself, made by Create and closed before the
// environment is put back.
class FormTest : public ::testing::Test {
  protected:
    explicit FormTest(std::uint8_t code1 = 128, std::uint8_t code2 = 128)
        : com1(ScriptedLine::Constant(code1)), com2(ScriptedLine::Constant(code2)) {}

    void SetUp() override {
        ASSERT_TRUE(env_.Valid());
        acquisition::SetEndpoint(1, com1);
        acquisition::SetEndpoint(2, com2);
    }
    void TearDown() override { form.reset(); }

    // The window, whose journal tells its failures to journalFailures (empty:
    // to stderr).
    void Create() { form = std::make_unique<p1::TForm1>(journalFailures); }

    std::string Dir() const { return env_.Dir().path().toStdString(); }
    QString Path(const QString& name) const { return env_.Dir().filePath(name); }
    std::string PathOf(const std::string& name) const { return Dir() + "/" + name; }

  private:
    FormEnvironment env_;

  protected:
    std::vector<std::string>& errors = env_.errors;
    std::vector<std::string>& questions = env_.questions;
    bool& answer = env_.answer; // to the questions
    std::shared_ptr<ScriptedLine> com1, com2;
    std::function<void(const std::string&)> journalFailures;
    std::unique_ptr<p1::TForm1> form;
};

} // namespace testing_support
