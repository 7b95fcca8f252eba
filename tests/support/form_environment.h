// What every window test needs around a fresh TForm1: a temporary directory
// of its own as the current directory (so it becomes AppDir), the analyser
// state and the serial lines reset, and errors collected instead of shown in
// a modal box. The destructor puts all of it back.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/journal_hooks.h"
#include "analyzer/state.h"
#include "ui/components.h"

namespace testing_support {

class FormEnvironment {
  public:
    FormEnvironment() : oldDir_(QDir::currentPath()) {
        valid_ = dir_.isValid() && QDir::setCurrent(dir_.path());
        p1::ResetState();
        p1::ResetJournaling();
        PORTINC::ResetLines();
        oldSink_ = ui::SetErrorSink([this](const std::string& m) { errors.push_back(m); });
    }
    ~FormEnvironment() {
        ui::SetErrorSink(std::move(oldSink_));
        PORTINC::ResetLines();
        QDir::setCurrent(oldDir_);
    }
    FormEnvironment(const FormEnvironment&) = delete;
    FormEnvironment& operator=(const FormEnvironment&) = delete;

    // False when the directory could not be made or entered.
    bool Valid() const { return valid_; }
    const QTemporaryDir& Dir() const { return dir_; }

    std::vector<std::string> errors;

  private:
    QTemporaryDir dir_;
    QString oldDir_;
    ui::ErrorSink oldSink_;
    bool valid_ = false;
};

} // namespace testing_support
