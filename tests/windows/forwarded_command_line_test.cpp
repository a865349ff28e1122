#include "platform/windows/control/forwarded_command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik::platform {
namespace {

// The arguments as a started program reads them (CommandLineToArgvW, as the C runtime does), its own name
// left out.
std::vector<std::wstring> arguments_read(const std::wstring& command_line) {
    int count = 0;
    wchar_t** read = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int at = 1; at < count; ++at) arguments.emplace_back(read[at]);
    LocalFree(read);
    return arguments;
}

struct ForwardCase {
    const char* name;
    std::wstring typed;  // the companion's own command line
    std::vector<std::wstring> arguments;
};

void PrintTo(const ForwardCase& c, std::ostream* out) {
    *out << c.name;
}

class ForwardedCommandLineTest : public ::testing::TestWithParam<ForwardCase> {};

// The program started reads exactly the arguments the companion was given, whatever their quoting.
TEST_P(ForwardedCommandLineTest, TheProgramReadsTheSameArguments) {
    const ForwardCase& c = GetParam();
    ASSERT_EQ(arguments_read(c.typed), c.arguments) << "the case's own expectation";
    const std::wstring forwarded = forwarded_command_line(L"C:\\Program Files\\T\\Tarvik.exe", c.typed);
    EXPECT_EQ(forwarded.rfind(L"\"C:\\Program Files\\T\\Tarvik.exe\"", 0), 0u) << forwarded;
    EXPECT_EQ(arguments_read(forwarded), c.arguments) << forwarded;
}

INSTANTIATE_TEST_SUITE_P(
    TypedLines, ForwardedCommandLineTest,
    ::testing::Values(ForwardCase{"one_verb", L"tarvik --status", {L"--status"}},
                      ForwardCase{
                          "quoted_name_with_spaces", L"\"C:\\My Tools\\tarvik.com\" --mute", {L"--mute"}},
                      ForwardCase{"argument_with_spaces", L"tarvik \"a b\"  c", {L"a b", L"c"}},
                      ForwardCase{"escaped_quote_and_backslashes",
                                  L"tarvik \"say \\\"hi\\\"\" C:\\dir\\ \"D:\\end\\\\\"",
                                  {L"say \"hi\"", L"C:\\dir\\", L"D:\\end\\"}},
                      ForwardCase{"empty_argument", L"tarvik \"\"", {L""}},
                      ForwardCase{"tab_after_the_name", L"tarvik\t--toggle", {L"--toggle"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ForwardedCommandLine, NothingAfterTheNameMeansNoArgument) {
    for (const wchar_t* line : {L"tarvik", L"\"C:\\My Tools\\tarvik.com\"", L"tarvik   ", L"\"tarvik\"\t"}) {
        EXPECT_TRUE(holds_no_argument(arguments_after_program_name(line))) << line;
    }
    for (const wchar_t* line : {L"tarvik \"\"", L"tarvik --status", L"\"C:\\a b\\tarvik.com\" x"}) {
        EXPECT_FALSE(holds_no_argument(arguments_after_program_name(line))) << line;
    }
}

// The program is looked for beside the companion only: never in the current folder or along PATH.
TEST(ForwardedCommandLine, TheProgramIsTheFileBesideTheModule) {
    EXPECT_EQ(beside_module(L"C:\\Users\\u\\AppData\\Local\\Programs\\Tarvik\\tarvik.com", L"Tarvik.exe"),
              L"C:\\Users\\u\\AppData\\Local\\Programs\\Tarvik\\Tarvik.exe");
    EXPECT_EQ(beside_module(L"\\\\?\\C:\\x\\tarvik.com", L"Tarvik.exe"), L"\\\\?\\C:\\x\\Tarvik.exe");
    EXPECT_EQ(beside_module(L"tarvik.com", L"Tarvik.exe"), L"");
}

}  // namespace
}  // namespace tarvik::platform
