// What every window test needs around a fresh TForm1: a temporary directory
// of its own as the current directory (so it becomes AppDir), the analyser
// state and the serial lines reset, and errors collected instead of shown in
// a modal box, questions answered without one. The destructor puts all of it back.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/components.h"
#include "analyzer/state.h"

namespace testing_support {

class FormEnvironment {
  public:
    FormEnvironment() : oldDir_(QDir::currentPath()) {
        valid_ = dir_.isValid() && QDir::setCurrent(dir_.path());
        p1::ResetState();
        PORTINC::ResetLines();
        oldSink_ = ui::SetErrorSink([this](const std::string& m) { errors.push_back(m); });
        oldQuestionSink_ = ui::SetQuestionSink([this](const QString& q) {
            questions.push_back(q.toStdString());
            return answer;
        });
    }
    ~FormEnvironment() {
        ui::SetErrorSink(std::move(oldSink_));
        ui::SetQuestionSink(std::move(oldQuestionSink_));
        PORTINC::ResetLines();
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
    QTemporaryDir dir_;
    QString oldDir_;
    ui::ErrorSink oldSink_;
    ui::QuestionSink oldQuestionSink_;
    bool valid_ = false;
};

} // namespace testing_support
