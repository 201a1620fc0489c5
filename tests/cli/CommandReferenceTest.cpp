// The manual page and the shell completion against the usage text: a command added to one and
// forgotten in the others shows here, and the completion runs in a real bash against the built parlo.
#include "CommandLine.h"
#include "RunParlo.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace parlo {
namespace {

const std::filesystem::path kSource = PARLO_SOURCE_DIR;

// The second word of each "    parlo <command> ..." line.
std::set<std::string> usageCommands() {
    std::set<std::string> commands;
    std::istringstream lines(cli::usageText());
    static const std::regex line("^    parlo ([a-z-]+)( .*)?$");
    std::smatch match;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_match(text, match, line)) commands.insert(match[1]);
    return commands;
}

// "parlo a b<TAB>" in bash with the installed completion: what it offers.
std::string complete(const std::string& words) {
    const std::string script = "source '" + (kSource / "data/parlo.bash-completion").string() +
                               "'; COMP_WORDS=('" PARLO_EXECUTABLE "' " + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               "_parlo; echo \"${COMPREPLY[*]}\"";
    const auto run = test::runParlo({"-c", script}, false, "/bin/bash");
    EXPECT_EQ(run.err, "") << words;
    return run.out;
}

TEST(CommandReference, EveryCommandOfTheUsageTextIsInTheManualAndTheCompletion) {
    const std::set<std::string> commands = usageCommands();
    ASSERT_TRUE(commands.contains("ptt") && commands.contains("--version") && commands.contains("status"));
    std::string manual = test::readFile(kSource / "data/parlo.1");
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
    std::string offered = complete("''");
    if (offered.ends_with('\n')) offered.back() = ' ';
    for (const std::string& command : commands) {
        EXPECT_TRUE(std::regex_search(manual, std::regex("\\n\\.B[IR]? " + command + "( |\\n)"))) << command;
        EXPECT_NE((" " + offered).find(" " + command + " "), std::string::npos) << command << ": " << offered;
    }
}

TEST(CommandReference, CompletionOffersTheOperandsOfEachCommand) {
    test::TempHome home;
    const std::pair<std::string, std::string> cases[] = {
        {"set-model ba", "base.en base.en-q5_1 base\n"},  // from the usage text's catalogue
        {"download-model large-v3-turbo-q", "large-v3-turbo-q8_0 large-v3-turbo-q5_0\n"},
        {"ptt t", "toggle\n"},
        {"set-language a", "auto\n"},
        {"st", "start status\n"},
        {"status x", "\n"},
    };
    for (const auto& [words, offered] : cases) EXPECT_EQ(complete(words), offered) << words;
}

}  // namespace
}  // namespace parlo
