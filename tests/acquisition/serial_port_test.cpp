// A real serial endpoint on a pseudo-terminal (never a real device): it
// opens like a port, but has no modem lines, so every line call fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/serial_port.h"

namespace {

class PseudoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        acquisition::ResetLines();
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        device_ = name;
        acquisition::SetFailureReporter([this](const std::string& m) { reports.push_back(m); });
    }
    void TearDown() override {
        acquisition::ResetLines();
        acquisition::SetFailureReporter(nullptr);
        ::close(slave_);
        ::close(master_);
    }

    int master_ = -1, slave_ = -1;
    std::string device_;
    std::vector<std::string> reports;
};

TEST_F(PseudoTerminal, FailingLineCallsAreToldOnceWithTheirReasonAndReadInactive) {
    auto port = std::make_shared<acquisition::SerialPortEndpoint>(device_);
    acquisition::SetEndpoint(2, port);
    PORTINC::OPENCOM("com2:9600,N,8,1");
    ASSERT_TRUE(port->IsOpen()) << (reports.empty() ? "" : reports.front());
    PORTINC::TXD(1);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(acquisition::ReadSample(-1), 0) << "sample " << k;
    ASSERT_EQ(reports.size(), 1u);
    const std::string& told = reports.front();
    EXPECT_NE(told.find("COM2 (" + device_ + ")"), std::string::npos) << told;
    EXPECT_NE(told.find(std::strerror(ENOTTY)), std::string::npos) << told;
    EXPECT_FALSE(port->LinesUsable());

    // Opened again (after a picture dialog, say): tried again, told no more.
    PORTINC::OPENCOM("com2:9600,N,8,1");
    PORTINC::TXD(1);
    EXPECT_EQ(acquisition::ReadSample(-1), 0);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(reports.size(), 1u);
}

// The device goes away while the port is open (the other end of the
// pseudo-terminal closes: every call then fails with EIO).
TEST_F(PseudoTerminal, ADeviceLostWhileOpenIsToldWithItsReason) {
    auto port = std::make_shared<acquisition::SerialPortEndpoint>(device_);
    acquisition::SetEndpoint(1, port);
    PORTINC::OPENCOM("com1:9600,N,8,1");
    ASSERT_TRUE(port->IsOpen()) << (reports.empty() ? "" : reports.front());
    ::close(master_);
    master_ = ::open("/dev/null", O_RDONLY); // closed again at the end
    PORTINC::TXD(1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(acquisition::ReadSample(-1), 0) << "sample " << k;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports.front().find(std::strerror(EIO)), std::string::npos) << reports.front();
}

} // namespace
