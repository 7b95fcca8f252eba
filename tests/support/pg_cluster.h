// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, listening only on a unix socket in that folder, stopped and removed
// by the destructor. As root (CI) the server runs as the unprivileged user
// "postgres", which owns the folder; initdb refuses to run as root.
//
// Logins need a password (scram-sha-256). The password is random, lives in a
// password file of libpq's format (PGPASSFILE points at it while the cluster
// runs), and is never printed.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class PgCluster {
  public:
    // Starts the server; Ok() tells whether it runs, Why() why not.
    // `durable` false turns fsync off (tests); benchmarks keep it on.
    explicit PgCluster(bool durable = false);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }

    // Creates an empty database and returns its URL (without the password).
    std::string CreateDatabase(const std::string& name);
    // The same URL with the password written into it, as a user might.
    std::string UrlWithPassword(const std::string& database) const;
    const std::string& Password() const { return password_; }
    const std::string& SocketDir() const { return dir_; }
    // The server processes serving the clients of `database` now (not this
    // query's own), for a test that stops one with SIGSTOP.
    std::vector<int> BackendPids(const std::string& database) const;
    // Stops the server (fast shutdown) or starts it again.
    bool Stop();
    bool Start();
    // Stops (SIGSTOP) or continues (SIGCONT) the server and every backend:
    // connections stay open and nothing answers, as a server that hangs.
    bool Freeze();
    bool Thaw();

  private:
    int Run(const std::vector<std::string>& argv, bool asServerUser);
    bool SignalAll(int sig);

    std::string dir_;
    std::string data_;
    std::string password_;
    std::string passfile_;
    std::string oldPassfile_;
    bool hadPassfile_ = false;
    bool ok_ = false;
    bool durable_;
    std::string why_;
};

} // namespace testing_support
