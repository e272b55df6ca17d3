// AutoFTP: the script it writes, the client it starts and waits for, and what it leaves behind.

#include "FtpTestSupport.h"
#include "ftp/basAutoFTP.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace ftptest;
namespace fs = std::filesystem;

namespace {

bool processGone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// True once no process of group `pgid` is alive (zombies waiting for init do not count). Killed
// processes take a moment to die, so this waits for it, within a generous bound.
bool groupGone(pid_t pgid) {
    for (int round = 0; round < 500; ++round) {
        bool alive = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string stat = readBytes(entry.path().string() + "/stat");
            const size_t paren = stat.rfind(')');
            if (paren == std::string::npos)
                continue;
            char state = 0;
            int ppid = 0, pgrp = 0;
            if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
                pgrp == pgid && state != 'Z')
                alive = true;
        }
        if (!alive)
            return true;
        ::usleep(20000);
    }
    return false;
}

std::string makeFakeClient(const std::string& folder, const std::string& body) {
    const std::string path = folder + "/fake-ftp";
    writeBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class AutoFTPTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_AutoFTP";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        appDir = tmp.path() + "/prog dir"; // a space in the script path, too
        fs::create_directories(appDir);
        out = tmp.path() + "/out";
        fs::create_directories(out);
        useClient("");
    }

    // A fresh upload object over `client`, with the fixture's folder and login.
    void useClient(const std::string& client, int waitLimitMs = 0) {
        ftp = AutoFtp(client, waitLimitMs);
        ftp.FtpAppPath = appDir;
        ftp.FtpHost = "127.0.0.1";
        ftp.FtpUser = "alice";
        ftp.FtpPass = "s3cret pass";
    }

    std::string scriptPath() const { return appDir + "/FTP_PUT.txt"; }

    TempFolder tmp;
    AutoFtp ftp;
    std::string appDir;
    std::string out;
};

// The client sees the exact script bytes, owner-only, through -s:"<path>"; the caller's empty
// local path and mode get their defaults written back; the script is gone afterwards.
TEST_F(AutoFTPTest, WritesTheScriptTheClientRuns) {
    useClient(makeFakeClient(tmp.path(), "printf '%s\\n' \"$@\" > '" + out +
                                             "/args'\n"
                                             "p=${1#-s:\\\"}; p=${p%\\\"}\n"
                                             "cp \"$p\" '" +
                                             out + "/script'\nstat -c %a \"$p\" > '" + out +
                                             "/mode'\n"));
    struct Case {
        const char* what;
        std::string user, pass, remote, local, folder, mode;
        std::string expected, expectedLocal, expectedMode;
        std::string host = "127.0.0.1";
    } cases[] = {
        {"everything given", "alice", "s3cret pass", "261207052000_ALERT.AVI",
         "/srv/pawlinex/avi/261207052000_ALERT.AVI", "/up/clips", "binary",
         "open 127.0.0.1\r\nalice\r\ns3cret pass\r\nCD /up/clips\r\nbinary\r\n"
         "PUT \"/srv/pawlinex/avi/261207052000_ALERT.AVI\" "
         "261207052000_ALERT.AVI\r\nquit\r\n\r\n\r\n",
         "/srv/pawlinex/avi/261207052000_ALERT.AVI", "binary"},
        {"empty folder: no CD line", "alice", "pw", "ALERT.AVI", "/a/ALERT.AVI", "", "binary",
         "open 127.0.0.1\r\nalice\r\npw\r\nbinary\r\nPUT \"/a/ALERT.AVI\" "
         "ALERT.AVI\r\nquit\r\n\r\n\r\n",
         "/a/ALERT.AVI", "binary"},
        {"empty mode: ascii", "alice", "pw", "n.txt", "/a/n.txt", "", "",
         "open 127.0.0.1\r\nalice\r\npw\r\nascii\r\nPUT \"/a/n.txt\" n.txt\r\nquit\r\n\r\n\r\n",
         "/a/n.txt", "ascii"},
        {"empty local path: the remote name", "alice", "pw", "ALERT.AVI", "", "", "binary",
         "open 127.0.0.1\r\nalice\r\npw\r\nbinary\r\nPUT \"ALERT.AVI\" "
         "ALERT.AVI\r\nquit\r\n\r\n\r\n",
         "ALERT.AVI", "binary"},
        {"empty user and password keep their lines", "", "", "x.AVI", "/a/x.AVI", "sub", "binary",
         "open 127.0.0.1\r\n\r\n\r\nCD sub\r\nbinary\r\nPUT \"/a/x.AVI\" x.AVI\r\nquit\r\n\r\n\r\n",
         "/a/x.AVI", "binary"},
        {"spaces and UTF-8 in the path", "alice", "pw", "警報.AVI", "/home/u/my clips/警報.AVI",
         "up load", "binary",
         "open 127.0.0.1\r\nalice\r\npw\r\nCD up load\r\nbinary\r\n"
         "PUT \"/home/u/my clips/警報.AVI\" 警報.AVI\r\nquit\r\n\r\n\r\n",
         "/home/u/my clips/警報.AVI", "binary"},
        {"host:port becomes host port", "alice", "pw", "x.AVI", "/a/x.AVI", "", "binary",
         "open h.example 2121\r\nalice\r\npw\r\nbinary\r\nPUT \"/a/x.AVI\" "
         "x.AVI\r\nquit\r\n\r\n\r\n",
         "/a/x.AVI", "binary", "h.example:2121"},
        {"bracketed IPv6 with port", "alice", "pw", "x.AVI", "/a/x.AVI", "", "binary",
         "open ::1 2121\r\nalice\r\npw\r\nbinary\r\nPUT \"/a/x.AVI\" "
         "x.AVI\r\nquit\r\n\r\n\r\n",
         "/a/x.AVI", "binary", "[::1]:2121"},
        {"an address's login and folder win", "alice", "pw", "x.AVI", "/a/x.AVI", "sub", "binary",
         "open h 21\r\nu\r\np w\r\nCD up/dir\r\nbinary\r\nPUT \"/a/x.AVI\" "
         "x.AVI\r\nquit\r\n\r\n\r\n",
         "/a/x.AVI", "binary", "ftp://u:p%20w@h:21/up/dir"},
    };
    for (const Case& c : cases) {
        // A longer, world-readable left-over must be replaced, not written through.
        writeBytes(scriptPath(), std::string(4096, '#'));
        fs::permissions(scriptPath(), fs::perms(0644));
        ftp.FtpAppPath = appDir; // no trailing slash: AutoFTP adds it and keeps it
        ftp.FtpHost = c.host;
        ftp.FtpUser = c.user;
        ftp.FtpPass = c.pass;
        std::string remote = c.remote, local = c.local, mode = c.mode;
        ftp.AutoFTP(remote, local, c.folder, mode);

        EXPECT_EQ(readBytes(out + "/script"), c.expected) << c.what;
        EXPECT_EQ(readBytes(out + "/mode"), "600\n") << c.what;
        EXPECT_EQ(readBytes(out + "/args"), "-s:\"" + scriptPath() + "\"\n") << c.what;
        EXPECT_EQ(local, c.expectedLocal) << c.what;
        EXPECT_EQ(mode, c.expectedMode) << c.what;
        EXPECT_EQ(remote, c.remote) << c.what;
        EXPECT_EQ(ftp.FtpAppPath, appDir + "/") << c.what;
        EXPECT_FALSE(fs::exists(scriptPath())) << c.what;
    }
}

// The real client uploads the clip under its time-stamped or fixed name; a rejected login or a
// server that is down changes nothing there, and the script is gone in every case.
TEST_F(AutoFTPTest, UploadsToARealServerAndAlwaysRemovesTheScript) {
    const std::string home = tmp.path() + "/ftphome";
    fs::create_directories(home + "/clips");
    PeerProcess server;
    const int port = startFtpServer(server, home);
    ASSERT_GT(port, 0);
    useClient(clientPath());
    const std::string log = tmp.path() + "/client.log";
    ::setenv("PAWLINEX_FTP_LOG", log.c_str(), 1);

    const std::string clip =
        std::string("RIFF\0\0\0\0AVI LIST\r\n\x1a\xff", 20) + std::string(200000, 'v');
    const std::string local = appDir + "/avi/261207052000_ALERT.AVI";
    fs::create_directories(appDir + "/avi");
    writeBytes(local, clip);

    // Each upload leaves one line in ftp.log.txt: time, local file, remote name, result.
    const std::string ftpLog = appDir + "/ftp.log.txt";
    const std::string p = std::to_string(port);
    const std::string stamp = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t)";
    const std::string tail = "\t" + local + "\t";
    struct Case {
        const char* what;
        std::string host, pass, remote, folder, stored; // stored: empty when nothing may arrive
        std::string logged;                             // the log line after time and local file
    } cases[] = {
        {"time-stamped name in the login folder", "127.0.0.1 " + p, "s3cret pass",
         "261207052000_ALERT.AVI", "", "261207052000_ALERT.AVI", "261207052000_ALERT.AVI\tOK"},
        {"fixed name in a folder", "127.0.0.1:" + p, "s3cret pass", "ALERT.AVI", "clips",
         "clips/ALERT.AVI", "clips/ALERT.AVI\tOK"},
        {"login and folder from an address", "ftp://alice:s3cret%20pass@127.0.0.1:" + p + "/clips",
         "unused", "url.AVI", "", "clips/url.AVI", "clips/url.AVI\tOK"},
        {"rejected login", "127.0.0.1 " + p, "wrong", "rejected.AVI", "", "",
         "rejected.AVI\tNG: PUT failed: Access denied: 530 (error 67, server reply 530)"},
        {"mistyped folder", "127.0.0.1 " + p, "s3cret pass", "lost.AVI", "clps", "",
         "clps/lost.AVI\tNG: PUT failed: cannot change into the folder given by CD \"clps\" "
         "(error 21, server reply 550)"},
        {"server down", "127.0.0.1 " + std::to_string(FreeTcpPort()), "s3cret pass", "down.AVI", "",
         "", "down.AVI\tNG: PUT failed: "},
        {"bad host form", "127.0.0.1:0", "s3cret pass", "bad.AVI", "", "",
         "bad.AVI\tNG: FTP host: bad port \"0\""},
    };
    for (const Case& c : cases) {
        ftp.FtpHost = c.host;
        ftp.FtpUser = "alice";
        ftp.FtpPass = c.pass;
        fs::remove(ftpLog);
        std::string remote = c.remote, path = local, mode = "binary";
        ftp.AutoFTP(remote, path, c.folder, mode);
        if (!c.stored.empty())
            EXPECT_EQ(readBytes(home + "/" + c.stored), clip) << c.what;
        else
            EXPECT_FALSE(fs::exists(home + "/" + c.remote)) << c.what;
        EXPECT_FALSE(fs::exists(scriptPath())) << c.what;
        EXPECT_EQ(readBytes(local), clip) << "the clip stays where it was: " << c.what;

        const std::string line = readBytes(ftpLog);
        EXPECT_TRUE(std::regex_search(line, std::regex(stamp))) << c.what << ": " << line;
        const size_t at = line.find(tail);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(line.substr(at + tail.size(), c.logged.size()), c.logged) << c.what;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << line;
        EXPECT_EQ(line.back(), '\n') << c.what;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "password logged: " << c.what;
    }
    ::unsetenv("PAWLINEX_FTP_LOG");
    const std::string said = readBytes(log);
    EXPECT_NE(said.find("530"), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << "the client printed the password";
}

// A script that cannot be written or a client that cannot start skips the upload quietly, and
// the listener hears of no upload.
TEST_F(AutoFTPTest, SkipsQuietlyWhenScriptOrClientFails) {
    const std::string marker = out + "/started";
    int told = 0;
    useClient(makeFakeClient(tmp.path(), "touch '" + marker + "'\n"));
    ftp.setUploadListener([&] { ++told; }, [&] { ++told; });
    ftp.FtpAppPath = tmp.path() + "/no such folder";
    std::string remote = "a.AVI", local = "/x/a.AVI", mode = "binary";
    ftp.AutoFTP(remote, local, "", mode);
    EXPECT_FALSE(fs::exists(marker)) << "client started without a script";

    useClient(tmp.path() + "/missing/pawlinex-ftp");
    ftp.AutoFTP(remote, local, "", mode);
    EXPECT_FALSE(fs::exists(scriptPath()));
    EXPECT_FALSE(ftp.AutoFTPRunning());
    EXPECT_NE(readBytes(appDir + "/ftp.log.txt").find("\tNG: cannot start the FTP client "),
              std::string::npos);
    EXPECT_EQ(told, 0);
}

// A control character in any text of a hand-edited settings file skips the upload before a
// script exists: one line on standard error, an NG line in the log, no client started.
TEST_F(AutoFTPTest, ControlCharactersSkipTheUpload) {
    const std::string marker = out + "/started";
    useClient(makeFakeClient(tmp.path(), "touch '" + marker + "'\n"));
    struct Case {
        const char* field;
        std::string host = "127.0.0.1", user = "alice", pass = "pw", folder = "", remote = "a.AVI",
                    local = "/x/a.AVI";
    } cases[] = {
        {"host", "127.0.0.1\x0b"},
        {"user", "127.0.0.1", "al\nice"},
        {"password", "127.0.0.1", "alice", "pw\r\nDELE a.AVI"},
        {"folder", "127.0.0.1", "alice", "pw",
         "cl\"ips x\x0b"
         "DELE y"},
        {"folder", "127.0.0.1", "alice", "pw", "a\x7f"},
        {"remote name", "127.0.0.1", "alice", "pw", "", "a\x01.AVI"},
        {"local file", "127.0.0.1", "alice", "pw", "", "a.AVI", "/x/a\t.AVI"},
    };
    for (const Case& c : cases) {
        fs::remove(appDir + "/ftp.log.txt");
        ftp.FtpHost = c.host;
        ftp.FtpUser = c.user;
        ftp.FtpPass = c.pass;
        std::string remote = c.remote, local = c.local, mode = "binary";
        testing::internal::CaptureStderr();
        ftp.AutoFTP(remote, local, c.folder, mode);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(marker)) << c.field;
        EXPECT_FALSE(fs::exists(scriptPath())) << c.field;
        EXPECT_EQ(err, "pawlinex: FTP upload skipped: control character in the " +
                           std::string(c.field) + "\n");
        const std::string logged = readBytes(appDir + "/ftp.log.txt");
        EXPECT_NE(logged.find("\tNG: control character in the " + std::string(c.field) + "\n"),
                  std::string::npos)
            << logged;
        // The line stays one line, and the password stays out of it.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_EQ(logged.find("pw"), std::string::npos) << logged;
    }
}

// A client that never ends is stopped at the limit, even one that ignores SIGTERM, and takes
// its children with it.
TEST_F(AutoFTPTest, BoundedWaitStopsAHungClient) {
    // The client itself obeys SIGTERM or ignores it; in the last case only its child does.
    const std::string hang = "while :; do sleep 1; done";
    for (const std::string& body :
         {hang, "trap '' TERM\n" + hang, "(trap '' TERM; " + hang + ") &\nwait"}) {
        const std::string trap = body;
        const std::string pidFile = out + "/pid";
        fs::remove(pidFile);
        useClient(makeFakeClient(tmp.path(), "echo $$ > '" + pidFile + "'\n" + body + "\n"), 1500);
        std::string remote = "a.AVI", local = "/x/a.AVI", mode = "binary";
        ftp.AutoFTP(remote, local, "", mode);
        EXPECT_FALSE(fs::exists(scriptPath())) << trap;
        EXPECT_FALSE(ftp.AutoFTPRunning());
        if (fs::exists(pidFile)) {
            const pid_t pid = std::atoi(readBytes(pidFile).c_str());
            EXPECT_TRUE(processGone(pid)) << trap;
            EXPECT_TRUE(groupGone(pid)) << "children left: " << trap;
        }
    }
}

// Closing the program during an upload: the abort, run from inside the wait, stops the client
// and removes the script; a second upload started from inside the wait does nothing. The
// listener hears one start while the client runs and one end once it has gone.
TEST_F(AutoFTPTest, AbortFromInsideTheWaitLeavesNothingBehind) {
    const std::string pidFile = out + "/pid";
    useClient(
        makeFakeClient(tmp.path(), "echo $$ >> '" + pidFile + "'\nwhile :; do sleep 1; done\n"),
        120000);
    std::string told;
    ftp.setUploadListener([&] { told += ftp.AutoFTPRunning() ? "started " : "started-idle "; },
                          [&] { told += ftp.AutoFTPRunning() ? "ended-busy " : "ended "; });
    bool sawScript = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!fs::exists(pidFile))
            return;
        poll.stop();
        sawScript = fs::exists(scriptPath()) && ftp.AutoFTPRunning();
        std::string r2 = "b.AVI", l2 = "/x/b.AVI", m2 = "binary";
        ftp.AutoFTP(r2, l2, "", m2); // must not start a second client
        ftp.AbortAutoFTP();
        EXPECT_FALSE(fs::exists(scriptPath())) << "script left after the abort";
    });
    poll.start();
    std::string remote = "a.AVI", local = "/x/a.AVI", mode = "binary";
    ftp.AutoFTP(remote, local, "", mode);

    EXPECT_TRUE(sawScript);
    EXPECT_FALSE(ftp.AutoFTPRunning());
    EXPECT_FALSE(fs::exists(scriptPath()));
    const std::string pids = readBytes(pidFile);
    ASSERT_EQ(std::count(pids.begin(), pids.end(), '\n'), 1) << pids;
    EXPECT_TRUE(processGone(std::atoi(pids.c_str())));
    EXPECT_EQ(told, "started ended ");
    ftp.AbortAutoFTP(); // nothing running: harmless
}

} // namespace
