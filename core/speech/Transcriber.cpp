/*
 * Locates the engine program, its model and the voice-activity model, builds the engine's command
 * line from the settings, and runs it as a child process. The child's time limit grows with the
 * take's length. Its output becomes text with known bracketed markers removed and white space
 * collapsed. transcribe() goes findEngineFiles, then timeLimit and arguments, then the child run,
 * then transcriptFromOutput. A missing file, a time-out or a failed run throws a TranscriberError,
 * and engine diagnostics are forwarded only in the last two cases.
 */
#include "speech/Transcriber.h"

#include "identity/BundledResources.h"
#include "config/Config.h"
#include "ports/ChildProcess.h"
#include "speech/DictionaryPostProcessor.h"
#include "speech/EngineEnvironment.h"
#include "speech/GgmlFile.h"
#include "speech/TranscriberError.h"
#include "text/Diagnostics.h"
#include "text/PhaseTrace.h"
#include "text/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace parlo {

namespace fs = std::filesystem;

namespace {

// HOME wins when it is set and non-empty, then the password database. When neither gives a
// directory the result is an empty path.
fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

fs::path userModelsDirectory() {
    return Config::configDir() / "models";
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Requires a regular file the process may execute; a directory or a non-executable file does not
// count.
bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Looks a program up the way a shell would, but only in absolute directories: a relative entry
// would make the engine depend on whatever directory the application was started from.
std::optional<fs::path> searchCommandPath(std::string_view searchPath, std::string_view name) {
    std::size_t start = 0;
    // The loop uses <= so the entry after the last colon is also visited. An empty entry, from
    // "::" or a trailing colon, is not absolute and is skipped.
    while (start <= searchPath.size()) {
        std::size_t colon = searchPath.find(':', start);
        if (colon == std::string_view::npos) colon = searchPath.size();
        const fs::path directory(searchPath.substr(start, colon - start));
        if (directory.is_absolute()) {
            fs::path candidate = directory / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

// Group 1 holds the bracket's inner text with surrounding white space trimmed, and the opening and
// closing brackets need not match. The pattern is compiled once; if compilation fails it is null
// and stripWhisperMarkers removes nothing.
const icu::RegexPattern* markerRegex() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(u"[\\[\\(]\\s*([^\\]\\)]+?)\\s*[\\]\\)]"), 0, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

// Runs of white space become one space; the ends are trimmed.
std::string collapseWhiteSpace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t runStart = 0;
    bool inRun = false;
    // Appends the finished run, with a single space before it unless it is the first.
    auto flush = [&](std::size_t end) {
        if (!result.empty()) result += ' ';
        result.append(text, runStart, end - runStart);
        inRun = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t next = i + 1;
        bool space;
        // ASCII bytes are tested directly. Other bytes are decoded as a whole UTF-8 code point and
        // skipped past. A malformed sequence gives a negative value and counts as text, not space.
        if (byte < 0x80) {
            space = UnicodeText::isWhiteSpace(byte);
        } else {
            auto at = static_cast<int32_t>(i);
            UChar32 c;
            U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
            next = static_cast<std::size_t>(at);
            space = c >= 0 && UnicodeText::isWhiteSpace(static_cast<char32_t>(c));
        }
        if (space && inRun) {
            flush(i);
        } else if (!space && !inRun) {
            runStart = i;
            inRun = true;
        }
        i = next;
    }
    if (inRun) flush(text.size());
    return result;
}

// Writes the number in fixed notation and makes sure it has a decimal point: 0.5 gives "0.5" and 1
// gives "1.0". Text without digits, such as "inf", is left unchanged.
std::string decimalText(double value) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
    if (text.find('.') == std::string::npos && text.find_first_of("0123456789") != std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

Transcriber::Transcriber(std::string modelSize, std::string language, std::optional<std::string> whisperPrompt,
                         bool vadEnabled, double vadThreshold)
    : modelSize_(std::move(modelSize)),
      language_(std::move(language)),
      whisperPrompt_(std::move(whisperPrompt)),
      vadEnabled_(vadEnabled),
      vadThreshold_(vadThreshold) {}

const std::vector<fs::path>& Transcriber::fixedEnginePaths() {
    static const std::vector<fs::path> paths{"/usr/local/bin/whisper-cli", "/usr/local/bin/whisper-cpp"};
    return paths;
}

std::optional<fs::path> Transcriber::findWhisperBinary() {
    const char* searchPath = std::getenv("PATH");
    return findWhisperBinary(fixedEnginePaths(), searchPath ? searchPath : "");
}

std::optional<fs::path> Transcriber::findWhisperBinary(const std::vector<fs::path>& fixedPaths,
                                                       std::string_view searchPath) {
    // Searches in this order: the bundled engine, then the fixed paths (checked only for
    // existence), then the search path, with each name tried in turn.
    if (auto bundled = BundledResources::enginePath()) return fs::path(*bundled);
    for (const auto& path : fixedPaths)
        if (fileExists(path)) return path;
    for (std::string_view name : {"whisper-cli", "whisper-cpp"})
        if (auto found = searchCommandPath(searchPath, name)) return found;
    return std::nullopt;
}

std::string Transcriber::modelFileName(const std::string& modelSize) {
    return "ggml-" + modelSize + ".bin";
}

std::vector<fs::path> Transcriber::modelCandidates(const std::string& modelSize) {
    const std::string file = modelFileName(modelSize);
    // Gives the search order: the user's config models folder, the bundled models, the shared
    // install, then the home cache.
    return {userModelsDirectory() / file, BundledResources::modelsDirectory() / file,
            fs::path("/usr/local/share/whisper-cpp/models") / file, homeDirectory() / ".cache" / "whisper" / file};
}

std::vector<fs::path> Transcriber::vadModelCandidates() {
    const std::string file(vadModelFileName);
    return {userModelsDirectory() / file, BundledResources::modelsDirectory() / file,
            fs::path("/usr/local/share/whisper-cpp/models") / file};
}

std::optional<fs::path> Transcriber::findModel(const std::string& modelSize) {
    for (auto& candidate : modelCandidates(modelSize))
        if (fileExists(candidate)) return candidate;
    return std::nullopt;
}

bool Transcriber::modelExists(const std::string& modelSize) {
    return findModel(modelSize).has_value();
}

std::optional<fs::path> Transcriber::findVADModel() {
    for (auto& candidate : vadModelCandidates())
        if (GgmlFile::hasModelMagic(candidate)) return candidate;
    return std::nullopt;
}

int Transcriber::promptMaxContext(std::string_view prompt) {
    // One context token per two bytes, rounded up, plus two; the engine accepts at most 224.
    const std::size_t n = prompt.size() + 1;
    if (n < 2) return 2;
    return static_cast<int>(std::min<std::size_t>(n / 2, 222)) + 2;
}

const std::unordered_set<std::string>& Transcriber::knownMarkers() {
    static const std::unordered_set<std::string> markers{
        "BLANK_AUDIO", "blank_audio", "Music",   "MUSIC",   "music", "Applause",  "APPLAUSE",  "applause",
        "Laughter",    "LAUGHTER",    "laughter", "silence", "Silence", "SILENCE", "SOUND",   "Sound",
        "sound",       "NOISE",       "Noise",    "noise",   "INAUDIBLE", "inaudible"};
    return markers;
}

std::string Transcriber::stripWhisperMarkers(std::string_view text) {
    std::string working(text);
    const icu::RegexPattern* pattern = markerRegex();
    // The regex runs only when a '[' or '(' is present; otherwise the text is just collapsed.
    if (pattern && working.find_first_of("[(") != std::string::npos) {
        icu::UnicodeString original =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(original, status));
        std::vector<std::pair<int32_t, int32_t>> spans;
        while (U_SUCCESS(status) && matcher->find(status)) {
            std::string inner;
            matcher->group(1, status).toUTF8String(inner);
            // Only an exact, case-sensitive member of knownMarkers is removed. "[BLANK_AUDIO]" and
            // "( music )" go, while "[Speaker 1]" stays.
            if (knownMarkers().contains(inner)) spans.emplace_back(matcher->start(status), matcher->end(status));
        }
        // Matcher positions count UTF-16 units, so the edit is made on the UnicodeString and not
        // on the UTF-8 bytes. After any ICU error the text is kept as given, apart from white
        // space.
        if (U_SUCCESS(status) && !spans.empty()) {
            // Back to front, so the earlier spans' positions stay valid.
            icu::UnicodeString edited = original;
            for (auto span = spans.rbegin(); span != spans.rend(); ++span)
                edited.remove(span->first, span->second - span->first);
            working.clear();
            edited.toUTF8String(working);
        }
    }
    return collapseWhiteSpace(working);
}

std::optional<std::string> Transcriber::effectiveWhisperPrompt() const {
    // A prompt that is only white space counts as no prompt.
    if (!whisperPrompt_ || UnicodeText::trimmed(*whisperPrompt_).empty()) return std::nullopt;
    return whisperPrompt_;
}

std::vector<std::string> Transcriber::arguments(const std::string& modelPath, const fs::path& audioURL,
                                                const std::optional<std::string>& vadModelPath) const {
    std::vector<std::string> args{"-m", modelPath, "-f", audioURL.string(), "-l", language_, "-nt"};

    std::string prompt = effectiveWhisperPrompt().value_or("");
    // The user's prompt and the dictionary vocabulary are joined with one space into a single
    // prompt.
    if (std::string vocabulary = DictionaryPostProcessor::buildPrompt(customDictionary_); !vocabulary.empty()) {
        if (!prompt.empty()) prompt += ' ';
        prompt += vocabulary;
    }
    if (!prompt.empty()) {
        args.insert(args.end(), {"-mc", std::to_string(promptMaxContext(prompt)), "--carry-initial-prompt",
                                 "--prompt", prompt});
    } else {
        // Without a prompt, the max-context argument is 0.
        args.insert(args.end(), {"-mc", "0"});
    }

    if (spokenPunctuation_) args.insert(args.end(), {"--suppress-regex", std::string(suppressPunctuationRegex)});

    // A take the file system cannot size (or the warm-up, which has none) keeps the full window.
    if (std::error_code ec; fitAudioContext_ && !audioURL.empty()) {
        const auto bytes = fs::file_size(audioURL, ec);
        if (!ec) {
            // 16 kHz 16-bit mono after a 44-byte header, as the recorder writes it.
            const double seconds = bytes > 44 ? static_cast<double>(bytes - 44) / 32000.0 : 0.0;
            args.insert(args.end(), {"-ac", std::to_string(fittedAudioContext(seconds))});
        }
    }

    // The VAD arguments are added only when VAD is enabled and a model path was found.
    if (vadEnabled_ && vadModelPath)
        args.insert(args.end(), {"--vad", "--vad-model", *vadModelPath, "--vad-threshold", decimalText(vadThreshold_)});
    return args;
}

int Transcriber::fittedAudioContext(double seconds) {
    constexpr double framesPerSecond = fullAudioContext / 30.0;
    constexpr double marginSeconds = 1.0;
    constexpr int floor = 256;  // about 5 s: shorter windows are where the engine starts to ramble
    constexpr int block = 64;
    // This test also catches NaN, which fails every comparison, and sends it to the full window
    // like a negative value.
    if (!(seconds >= 0.0)) return fullAudioContext;
    // For example, 10 s asks for ceil(11 × framesPerSecond) frames. That is raised to at least
    // 256, rounded up to a multiple of 64, and capped at the full context. Takes of 29 s or more
    // get the full window.
    const double wanted = std::ceil(std::min(seconds + marginSeconds, 30.0) * framesPerSecond);
    const int frames = std::max(floor, static_cast<int>(wanted));
    return std::min(fullAudioContext, (frames + block - 1) / block * block);
}

// Throws for the first missing piece in the order engine, model, then VAD model. The VAD model is
// looked up only when VAD is enabled.
Transcriber::EngineFiles Transcriber::findEngineFiles() const {
    const auto engine = findWhisperBinary();
    if (!engine) throw TranscriberError::whisperNotFound();
    const auto model = findModel(modelSize_);
    if (!model) throw TranscriberError::modelNotFound(modelSize_);
    std::optional<std::string> vadModel;
    if (vadEnabled_) {
        const auto found = findVADModel();
        if (!found) throw TranscriberError::vadModelNotFound();
        vadModel = found->string();
    }
    return {*engine, *model, vadModel};
}

std::string Transcriber::transcriptFromOutput(std::string_view standardOutput) {
    // Output that is not valid UTF-8 yields empty text rather than an error.
    if (!UnicodeText::isValidUTF8(standardOutput)) return {};
    return stripWhisperMarkers(UnicodeText::trimmed(standardOutput));
}

void Transcriber::forwardEngineDiagnostics(std::string_view standardError) {
    if (!UnicodeText::isValidUTF8(standardError)) return;
    if (std::string detail = UnicodeText::trimmed(standardError); !detail.empty())
        Diagnostics::printErrorLine("whisper-cpp: " + detail);
}

std::chrono::milliseconds Transcriber::timeLimit(const fs::path& audioURL) const {
    if (timeLimitOverride_) return *timeLimitOverride_;
    std::error_code ec;
    const auto bytes = fs::file_size(audioURL, ec);
    // The 44-byte header is not subtracted and whole seconds are counted, so 48000 bytes count as
    // 1 s. A file that cannot be sized gets the base limit only, and an override replaces the
    // whole calculation.
    const std::int64_t audioSeconds = ec ? 0 : static_cast<std::int64_t>(bytes / 32000);  // 16 kHz, 16-bit mono
    return baseTimeLimit + std::chrono::seconds(timeLimitPerAudioSecond * audioSeconds);
}

std::string Transcriber::transcribe(const fs::path& audioURL) const {
    const EngineFiles files = findEngineFiles();
    ChildProcess::Options options;
    options.timeLimit = timeLimit(audioURL);
    options.environment = engineEnvironment();
    PhaseTrace::mark("per-call engine starting");
    const ChildProcess::Result result =
        ChildProcess::run(files.engine, arguments(files.model.string(), audioURL, files.vadModel), options);
    PhaseTrace::mark("per-call engine ended");
    // A time-out is checked before the exit status. The text is parsed first but thrown away when
    // the run failed.
    if (result.timedOut) {
        forwardEngineDiagnostics(result.standardError);
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(*options.timeLimit).count();
        throw TranscriberError::timedOut(static_cast<long long>(seconds));
    }
    std::string text = transcriptFromOutput(result.standardOutput);
    if (result.terminatedBySignal || result.terminationStatus != 0) {
        forwardEngineDiagnostics(result.standardError);
        throw TranscriberError::transcriptionFailed();
    }
    return text;
}

}  // namespace parlo
