/*
 * Runs a throwaway PostgreSQL server through its command-line tools. The constructor prepares a
 * folder, runs initdb there and points libpq at a password file before Start launches the server,
 * so a failure along the way leaves the reason in why_ and ok_ false. Run carries out each of
 * those tools in a child process and reports only an exit code. The folder path ties the rest
 * together: it holds the data, logs and socket, and the connection URLs name it as their host.
 */
#include "support/pg_cluster.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";
const std::string kUser = "hive";

std::string RandomPassword() {
    std::random_device rd;
    // The 57 characters are letters and digits without the easily confused l, I, O, 0 and 1. None
    // needs escaping in a URL or a password file, so the password is written into both as it is.
    const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string p;
    for (int i = 0; i < 24; ++i)
        p += alphabet[rd() % 57];
    return p;
}

} // namespace

int PgCluster::Run(const std::vector<std::string>& argv, bool asServerUser) {
    std::vector<std::string> full;
    // initdb and pg_ctl refuse to run as root, so a root caller goes through runuser; the "--"
    // keeps it from taking the tool's own options as its own.
    if (asServerUser && ::geteuid() == 0) full = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The server's chatter goes to a log in the folder, not to the test's output.
        const int log = ::open((dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // execv wants a null-terminated array of writable pointers. They point into the strings of
        // full, which must therefore stay unchanged until the call.
        std::vector<char*> args;
        for (auto& a : full)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal counts as -1 and a failed execv as 127, so callers need only
    // compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PgCluster::PgCluster(bool durable) : durable_(durable) {
    char tmpl[] = "/tmp/hive-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        why_ = "cannot make a temporary folder";
        return;
    }
    dir_ = tmpl;
    data_ = dir_ + "/data";
    password_ = RandomPassword();
    if (::geteuid() == 0) {
        const passwd* pg = ::getpwnam("postgres");
        if (!pg) {
            why_ = "running as root and there is no user postgres to run the server";
            return;
        }
        // This has to come before initdb, which creates the data directory inside the folder as
        // the server's user.
        if (::chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            why_ = "cannot give the temporary folder to postgres";
            return;
        }
    }
    ::chmod(dir_.c_str(), 0755);
    const std::string pwfile = dir_ + "/initdb.pw";
    { std::ofstream(pwfile) << password_ << "\n"; }
    if (::geteuid() == 0) {
        const passwd* pg = ::getpwnam("postgres");
        if (::chown(pwfile.c_str(), pg->pw_uid, pg->pw_gid) != 0) return;
    }
    ::chmod(pwfile.c_str(), 0600);
    if (Run({kBin + "initdb", "-D", data_, "-U", kUser, "--pwfile=" + pwfile, "-A", "scram-sha-256",
             "-E", "UTF8", "--locale=C", "--no-sync"},
            true) != 0) {
        why_ = "initdb failed (see " + dir_ + "/server.log)";
        return;
    }
    std::filesystem::remove(pwfile);

    // libpq finds the password here, as a user's ~/.pgpass would give it.
    passfile_ = dir_ + "/pgpass";
    { std::ofstream(passfile_) << "*:*:*:" << kUser << ":" << password_ << "\n"; }
    ::chmod(passfile_.c_str(), 0600);
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv("PGPASSFILE")) {
        hadPassfile_ = true;
        oldPassfile_ = old;
    }
    ::setenv("PGPASSFILE", passfile_.c_str(), 1);
    ok_ = Start();
}

bool PgCluster::Start() {
    std::string options = "-c listen_addresses='' -k " + dir_;
    if (!durable_) options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // With -w, pg_ctl returns once the server accepts connections or 60 seconds have passed, so a
    // caller can connect right after success.
    if (Run({kBin + "pg_ctl", "-D", data_, "-l", dir_ + "/postgres.log", "-o", options, "-w", "-t",
             "60", "start"},
            true) != 0) {
        why_ = "pg_ctl start failed (see " + dir_ + "/server.log)";
        return false;
    }
    return true;
}

bool PgCluster::Stop() {
    return Run({kBin + "pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"}, true) == 0;
}

// The postmaster (the first line of postmaster.pid) and its children, as /proc lists them.
bool PgCluster::SignalAll(int sig) {
    std::ifstream pidFile(data_ + "/postmaster.pid");
    long postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) return false;
    std::vector<long> pids = {postmaster};
    for (const auto& d : std::filesystem::directory_iterator("/proc")) {
        const std::string name = d.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(d.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold spaces or parentheses, so parsing starts
        // after the last one. From "4242 (postgres) S 4100 ..." the rest begins at "S", giving
        // state S and parent 4100.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long parent = 0;
        if (rest >> state >> parent && parent == postmaster) pids.push_back(std::stol(name));
    }
    bool ok = true;
    // kill stands before "&& ok", so the remaining processes still get the signal after one fails.
    for (const long pid : pids)
        ok = ::kill(static_cast<pid_t>(pid), sig) == 0 && ok;
    return ok;
}

// A stopped process cannot act on a shutdown request, so call Thaw before Stop or destruction.
bool PgCluster::Freeze() {
    return SignalAll(SIGSTOP);
}

bool PgCluster::Thaw() {
    return SignalAll(SIGCONT);
}

PgCluster::~PgCluster() {
    if (ok_) Stop();
    if (hadPassfile_)
        ::setenv("PGPASSFILE", oldPassfile_.c_str(), 1);
    else
        ::unsetenv("PGPASSFILE");
    if (!dir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PgCluster::CreateDatabase(const std::string& name) {
    // The URL has no host before the slash; the host parameter, being a directory, selects the
    // unix socket there. libpq takes the password from PGPASSFILE.
    const std::string admin = "postgresql://" + kUser + "@/postgres?host=" + dir_;
    PGconn* c = PQconnectdb(admin.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        const std::string sql = "CREATE DATABASE \"" + name + "\"";
        PQclear(PQexec(c, sql.c_str()));
    }
    PQfinish(c);
    return "postgresql://" + kUser + "@/" + name + "?host=" + dir_;
}

std::vector<int> PgCluster::BackendPids(const std::string& database) const {
    std::vector<int> pids;
    const std::string admin = "postgresql://" + kUser + "@/postgres?host=" + dir_;
    PGconn* c = PQconnectdb(admin.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        // The name travels as a parameter, so it needs no quoting. If the connection or query
        // fails, the list stays empty.
        const char* values[] = {database.c_str()};
        PGresult* r = PQexecParams(c,
                                   "SELECT pid FROM pg_stat_activity WHERE datname = $1 AND "
                                   "backend_type = 'client backend' AND pid <> pg_backend_pid()",
                                   1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                pids.push_back(std::atoi(PQgetvalue(r, i, 0)));
        PQclear(r);
    }
    PQfinish(c);
    return pids;
}

std::string PgCluster::UrlWithPassword(const std::string& database) const {
    return "postgresql://" + kUser + ":" + password_ + "@/" + database + "?host=" + dir_;
}

} // namespace testing_support
