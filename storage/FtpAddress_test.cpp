#include "storage/FtpAddress.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(FtpAddressTest, EveryFormGivesHostPortAndFolder)
{
    const struct
    {
        const char* typed;
        const char* host;
        uint16_t port;
        const char* folder;
        const char* device_address;
    } kCases[] = {
        {"ftp:\\\\host\\site", "host", 0, "site", "ftp:\\\\host\\site"},
        {"ftp://host/site", "host", 0, "site", "ftp:\\\\host\\site"},
        {"ftp:host/site", "host", 0, "site", "ftp:\\\\host\\site"},
        {"host/site", "host", 0, "site", "ftp:\\\\host\\site"},
        {"host\\site", "host", 0, "site", "ftp:\\\\host\\site"},
        {"ftp:\\\\host:2121\\site", "host", 2121, "site", "ftp:\\\\host\\site"},
        {"ftp://host:2121/site", "host", 2121, "site", "ftp:\\\\host\\site"},
        {"ftp:127.0.0.1:2121/site", "127.0.0.1", 2121, "site", "ftp:\\\\127.0.0.1\\site"},
        {"host:65535/site", "host", 65535, "site", "ftp:\\\\host\\site"},
        {"host:21\\site", "host", 21, "site", "ftp:\\\\host\\site"},
        {"FTP://Host.Example.org/a/b/", "Host.Example.org", 0, "a\\b",
         "ftp:\\\\Host.Example.org\\a\\b"},
        {"ftp:host//a///b", "host", 0, "a\\b", "ftp:\\\\host\\a\\b"},
        {"ftp:host", "host", 0, "", "ftp:\\\\host"},
        {"host", "host", 0, "", "ftp:\\\\host"},
        {"host:2121", "host", 2121, "", "ftp:\\\\host"},
        {"ftp:\\\\host\\", "host", 0, "", "ftp:\\\\host"},
        {"ftp://[::1]:2121/site", "::1", 2121, "site", "ftp:\\\\[::1]\\site"},
        {"[fe80::1%eth0]/site", "fe80::1%eth0", 0, "site", "ftp:\\\\[fe80::1%eth0]\\site"},
        {"ftp:\\\\[::1]", "::1", 0, "", "ftp:\\\\[::1]"},
        {"ftp:\\\\host\\sp ace\\x", "host", 0, "sp ace\\x", "ftp:\\\\host\\sp ace\\x"},
        {" \tftp://host/site ", "host", 0, "site ", "ftp:\\\\host\\site "},
        {"host:2121 ", "host", 2121, "", "ftp:\\\\host"},
    };
    for (const auto& c : kCases) {
        const FtpAddress read = ReadFtpAddress(c.typed);
        ASSERT_TRUE(read.valid) << c.typed << ": " << read.problem;
        EXPECT_EQ(c.host, read.host) << c.typed;
        EXPECT_EQ(c.port, read.port) << c.typed;
        EXPECT_EQ(c.folder, read.folder) << c.typed;
        EXPECT_EQ("", read.problem) << c.typed;
        const std::string device_address = FtpDeviceAddress(read);
        EXPECT_EQ(c.device_address, device_address) << c.typed;
        // The devices read the run's root again: it must give the same host and folder.
        const FtpAddress again = ReadFtpAddress(device_address);
        EXPECT_EQ(read.host, again.host) << c.typed;
        EXPECT_EQ(read.folder, again.folder) << c.typed;
    }
}

TEST(FtpAddressTest, FormsThatCannotBeReadAreRefusedWithTheirReason)
{
    const struct
    {
        const char* typed;
        const char* reason;
    } kCases[] = {
        {"", "names no server"},
        {"ftp:", "names no server"},
        {"host:/site", "must be a number from 1 to 65535"},
        {"host:0/site", "must be a number from 1 to 65535"},
        {"host:65536/site", "must be a number from 1 to 65535"},
        {"host:0002121999/site", "must be a number from 1 to 65535"},
        {"host:21a/site", "must be a number from 1 to 65535"},
        {"ftp:host:-1", "must be a number from 1 to 65535"},
        {"::1/site", "in brackets"},
        {"ftp:fe80::1/site", "in brackets"},
        {"ftp://[::1/site", "not closed"},
        {"ftp://[::1]x/site", "only \":port\""},
        {"ftp://[host]/site", "is no IPv6 address"},
        {"ftp://[::1]:99999/site", "must be a number from 1 to 65535"},
        {"sftp://host/site", "not sftp"},
        {"http://host/site", "not http"},
        {"ftp://me:secret@host/site", "user name and password"},
        {"ftp://host name/site", "holds a character"},
        {"ftp://host\tname/site", "The host name holds a line break"},
    };
    for (const auto& c : kCases) {
        std::string typed = c.typed;
        const FtpAddress read = ReadFtpAddress(c.typed);
        EXPECT_FALSE(read.valid) << c.typed;
        EXPECT_EQ("", read.host) << c.typed;
        EXPECT_NE(std::string::npos, read.problem.find(c.reason))
            << c.typed << ": " << read.problem;
        // The message names the form as the user typed it, on one line.
        std::replace(typed.begin(), typed.end(), '\t', '?');
        EXPECT_NE(std::string::npos, read.problem.find("\"" + typed + "\"")) << c.typed;
    }
}

}  // namespace
}  // namespace vantrel
