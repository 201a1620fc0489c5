#include "EngineServer.h"

#include "PcmWavFile.h"
#include "WhisperModelCheck.h"
#include "speech/CpuLoad.h"
#include "speech/EngineProtocol.h"

#include <whisper.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <unordered_map>

namespace parlo {

// The engine command line as the per-call engine reads it; only the options Parlo passes.
struct EngineServer::Options {
    std::string model;
    std::string audio;
    std::string language = "en";
    bool noTimestamps = false;
    int maxContext = -1;
    int audioContext = 0;  // 0: the whole 30 s window
    bool carryInitialPrompt = false;
    std::string prompt;
    std::string suppressRegex;
    bool vad = false;
    std::string vadModel;
    float vadThreshold = 0.5f;

    // None: a command line this helper cannot serve, with `problem` saying why (an option it does
    // not know is named, so a new option Parlo passes cannot slip through to the per-call engine
    // unnoticed).
    static std::optional<Options> parse(const std::vector<std::string>& args, std::string& problem) {
        Options o;
        std::string arg;
        try {
            for (std::size_t i = 0; i < args.size(); ++i) {
                arg = args[i];
                auto next = [&]() -> const std::string& {
                    if (i + 1 >= args.size()) throw std::invalid_argument(arg);
                    return args[++i];
                };
                if (arg == "-m") o.model = next();
                else if (arg == "-f") o.audio = next();
                else if (arg == "-l") {
                    o.language = next();
                    std::transform(o.language.begin(), o.language.end(), o.language.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                } else if (arg == "-nt") o.noTimestamps = true;
                else if (arg == "-mc") o.maxContext = std::stoi(next());
                else if (arg == "-ac") o.audioContext = std::stoi(next());
                else if (arg == "--carry-initial-prompt") o.carryInitialPrompt = true;
                else if (arg == "--prompt") o.prompt = next();
                else if (arg == "--suppress-regex") o.suppressRegex = next();
                else if (arg == "--vad") o.vad = true;
                else if (arg == "--vad-model") o.vadModel = next();
                else if (arg == "--vad-threshold") o.vadThreshold = std::stof(next());
                else {
                    problem = "unknown option " + arg;
                    return std::nullopt;
                }
            }
        } catch (const std::exception&) {
            problem = "a missing or unreadable value for option " + arg;
            return std::nullopt;
        }
        if (o.model.empty() || !o.noTimestamps) {
            problem = "a command line without -m or -nt";
            return std::nullopt;
        }
        return o;
    }
};

namespace {

struct SuppressList {
    const std::vector<int>* tokens;
};

void suppressTokens(whisper_context*, whisper_state*, const whisper_token_data*, int, float* logits, void* data) {
    for (const int token : *static_cast<SuppressList*>(data)->tokens) logits[token] = -INFINITY;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Both the pauses found while a take goes on and the speech a transcription keeps: a pause the
// pipeline cuts at is one the transcription leaves out.
whisper_vad_params voiceActivity(float threshold) {
    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = threshold;
    params.min_speech_duration_ms = 250;
    params.min_silence_duration_ms = 100;
    params.speech_pad_ms = 30;
    return params;
}

}  // namespace

EngineServer::EngineServer(int threads) : threads_(threads), requestThreads_(threads) {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    passive_ = policy && ::strcasecmp(policy, "passive") == 0;
    whisper_log_set(&EngineServer::log, this);
}

EngineServer::~EngineServer() {
    if (context_) whisper_free(context_);
    if (vad_) whisper_vad_free(vad_);
}

void EngineServer::log(enum ggml_log_level, const char* text, void* self) {
    auto& buffer = static_cast<EngineServer*>(self)->diagnostics_;
    if (buffer.size() < (std::size_t{1} << 20)) buffer += text;
}

EngineAnswer EngineServer::failure(const std::string& line) const {
    return {EngineAnswer::Kind::failed, diagnostics_ + line + "\n"};
}

// How often an idle helper whose wait policy is Parlo's looks at the load.
constexpr std::chrono::seconds loadLookInterval{5};

int EngineServer::run(int in, int out, std::optional<std::chrono::seconds> idle) {
    using Clock = std::chrono::steady_clock;
    EngineProtocol::Reader reader(in);
    auto lastRequest = Clock::now();
    // Between requests only, with nothing half read: the new helper reads the next one whole.
    const auto startOverIfOutgrown = [&] {
        if (!restart_ || !context_ || warm_.empty() || outgrownLooks_ < 2) return;
        std::chrono::seconds left{0};
        if (idle)
            left = std::max(std::chrono::seconds(1),
                            std::chrono::ceil<std::chrono::seconds>(lastRequest + *idle - Clock::now()));
        restart_(left, !passive_, warm_);
        restart_ = nullptr;  // it could not start over: keep serving as we are
    };
    for (;;) {
        EngineRequest request;
        std::optional<std::chrono::milliseconds> wait;
        if (idle) wait = std::chrono::ceil<std::chrono::milliseconds>(lastRequest + *idle - Clock::now());
        if (restart_ && context_) wait = wait ? std::min<std::chrono::milliseconds>(*wait, loadLookInterval) : loadLookInterval;
        if (wait) wait = std::max(*wait, std::chrono::milliseconds(0));
        switch (reader.read(request, wait, std::chrono::seconds(30))) {
        case EngineProtocol::Reader::Status::ok: break;
        case EngineProtocol::Reader::Status::timedOut:
            if (idle && Clock::now() >= lastRequest + *idle) return 0;
            lookAtLoad();
            startOverIfOutgrown();
            continue;
        case EngineProtocol::Reader::Status::endOfFile: return 0;
        case EngineProtocol::Reader::Status::garbage: return 2;
        }
        const EngineAnswer answer = handle(request);
        lastRequest = Clock::now();
        if (!EngineProtocol::writeAll(out, EngineProtocol::encode(answer))) return 0;
        startOverIfOutgrown();
    }
}

// Twice in a row, idle or at a request, before the helper starts over: a build's jobs come and go,
// and starting over costs a model load. Until then, spinning threads on cores that other work holds
// would wait for each other far longer than they compute, so a request that finds the machine
// crowded runs on the free cores only (one thread has no one to wait for).
void EngineServer::lookAtLoad() {
    requestThreads_ = threads_;
    if (!restart_ || !context_) return;
    const CpuLoad load = CpuLoad::now();
    const bool crowded = load.crowds(threads_);
    outgrownLooks_ = crowded != passive_ ? outgrownLooks_ + 1 : 0;
    if (crowded && !passive_) requestThreads_ = load.freeCores(threads_);
}

std::optional<EngineAnswer> EngineServer::load(const Options& options) {
    if (context_ && options.model != modelPath_)
        return EngineAnswer{EngineAnswer::Kind::unsupported, "this helper holds another model"};
    if (context_) return std::nullopt;
    // whisper.cpp aborts on some malformed files and reads others to the end regardless; which is
    // which only the per-call engine can tell without risk.
    if (const auto problem = WhisperModelCheck::problem(options.model))
        return EngineAnswer{EngineAnswer::Kind::unsupported, *problem};
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    params.flash_attn = true;
    context_ = whisper_init_from_file_with_params(options.model.c_str(), params);
    if (!context_) return failure("error: failed to initialize whisper context");
    modelPath_ = options.model;
    suppressed_.clear();
    warm_.clear();
    return std::nullopt;
}

// Whisper matches the suppress pattern against the whole vocabulary on every decoding pass; the
// token list is the same every time, so it is worked out once per model and pattern. Like the
// engine, a text held by several tokens counts for the last of them only.
const std::vector<int>& EngineServer::suppressedTokens(const std::string& pattern) {
    if (auto found = suppressed_.find(pattern); found != suppressed_.end()) return found->second;
    const std::regex re(pattern);
    std::unordered_map<std::string, int> lastTokenOf;
    const int vocabulary = whisper_n_vocab(context_);
    for (int token = 0; token < vocabulary; ++token) lastTokenOf[whisper_token_to_str(context_, token)] = token;
    std::vector<int> tokens;
    for (const auto& [text, token] : lastTokenOf)
        if (std::regex_match(text, re)) tokens.push_back(token);
    std::sort(tokens.begin(), tokens.end());
    return suppressed_.emplace(pattern, std::move(tokens)).first->second;
}

EngineAnswer EngineServer::handle(const EngineRequest& request) {
    diagnostics_.clear();
    lookAtLoad();
    if (request.kind == EngineRequest::Kind::detectSpeech) return detectSpeech(request.arguments);
    std::string problem;
    const auto options = Options::parse(request.arguments, problem);
    if (!options) return {EngineAnswer::Kind::unsupported, problem};
    try {
        if (request.kind == EngineRequest::Kind::prewarm) {
            if (auto answer = load(*options)) return *answer;
            warm_ = request.arguments;
            // One call with voice activity loads the voice model; one without touches every buffer
            // the first real dictation would.
            const std::vector<float> silence(WHISPER_SAMPLE_RATE, 0.0f);
            Options quiet = *options;
            quiet.prompt.clear();
            // Every weight is read at any window size; a short window keeps a dictation that comes
            // right after "Ready." from waiting for two full 30 s encodes of silence.
            quiet.audioContext = 128;
            if (quiet.vad) transcribe(quiet, silence);
            quiet.vad = false;
            transcribe(quiet, silence);
            return {EngineAnswer::Kind::ok, ""};
        }
        // The per-call engine's order of checks: input file, language, model, audio.
        if (!fileExists(options->audio))
            return failure("error: input file not found '" + options->audio + "'\nerror: no input files specified");
        if (options->language != "auto" && whisper_lang_id(options->language.c_str()) == -1)
            return {EngineAnswer::Kind::ok, ""};  // it prints its usage and exits 0
        if (auto answer = load(*options)) return *answer;
        if (warm_.empty()) warm_ = request.arguments;
        std::vector<float> samples;
        if (!PcmWavFile::read(options->audio, samples))
            return {EngineAnswer::Kind::unsupported, "an audio format this helper does not read"};
        if (samples.empty()) return {EngineAnswer::Kind::ok, ""};  // the engine skips a file without audio
        return transcribe(*options, samples);
    } catch (const std::exception& error) {
        return failure(std::string("error: ") + error.what());
    }
}

EngineAnswer EngineServer::detectSpeech(const std::vector<std::string>& arguments) {
    std::string audio, model;
    float threshold = 0.5f;
    try {
        for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
            if (arguments[i] == "-f") audio = arguments[i + 1];
            else if (arguments[i] == "--vad-model") model = arguments[i + 1];
            else if (arguments[i] == "--vad-threshold") threshold = std::stof(arguments[i + 1]);
            else return {EngineAnswer::Kind::unsupported, "unknown option " + arguments[i]};
        }
    } catch (const std::exception&) {
        return {EngineAnswer::Kind::unsupported, "an unreadable voice activity threshold"};
    }
    if (arguments.size() % 2 != 0 || audio.empty() || model.empty())
        return {EngineAnswer::Kind::unsupported, "a speech request without -f or --vad-model"};
    if (!vadModel(model)) return failure("error: failed to initialize the voice activity model");
    std::vector<float> samples;
    if (!PcmWavFile::read(audio, samples))
        return {EngineAnswer::Kind::unsupported, "an audio format this helper does not read"};
    if (samples.empty()) return {EngineAnswer::Kind::ok, ""};
    whisper_vad_segments* segments = whisper_vad_segments_from_samples(vad_, voiceActivity(threshold), samples.data(),
                                                                       static_cast<int>(samples.size()));
    if (!segments) return failure("error: the voice activity model failed");
    std::string text;
    char line[64];
    // The library gives centiseconds.
    for (int i = 0; i < whisper_vad_segments_n_segments(segments); ++i) {
        std::snprintf(line, sizeof line, "%.3f %.3f\n", whisper_vad_segments_get_segment_t0(segments, i) / 100.0,
                      whisper_vad_segments_get_segment_t1(segments, i) / 100.0);
        text += line;
    }
    whisper_vad_free_segments(segments);
    return {EngineAnswer::Kind::ok, text};
}

whisper_vad_context* EngineServer::vadModel(const std::string& path) {
    if (vad_ && path != vadPath_) {
        whisper_vad_free(vad_);
        vad_ = nullptr;
    }
    if (!vad_) {
        whisper_vad_context_params params = whisper_vad_default_context_params();
        // The model steps through the audio in small chunks: with several threads the hand-over
        // at every chunk costs more than it gains, and on a busy machine by orders of magnitude.
        params.n_threads = 1;
        vad_ = whisper_vad_init_from_file_with_params(path.c_str(), params);
        if (vad_) vadPath_ = path;
    }
    return vad_;
}

EngineAnswer EngineServer::transcribe(const Options& options, const std::vector<float>& samples) {
    std::string language = options.language;
    if (!whisper_is_multilingual(context_) && language != "en") language = "en";

    // The per-call engine's parameters for this command line, field by field.
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    const int beamSize = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH).beam_search.beam_size;
    const int bestOf = p.greedy.best_of;
    p.strategy = beamSize > 1 ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY;
    p.print_realtime = false;
    p.print_progress = false;
    p.print_timestamps = !options.noTimestamps;
    p.print_special = false;
    p.translate = false;
    p.language = language.c_str();
    p.detect_language = false;
    p.n_threads = requestThreads_;
    if (options.maxContext >= 0) p.n_max_text_ctx = options.maxContext;
    p.offset_ms = 0;
    p.duration_ms = 0;
    p.token_timestamps = false;
    p.thold_pt = 0.01f;
    p.max_len = 0;
    p.split_on_word = false;
    p.audio_ctx = options.audioContext;
    p.debug_mode = false;
    p.tdrz_enable = false;
    p.suppress_regex = nullptr;
    SuppressList suppress{nullptr};
    if (!options.suppressRegex.empty()) {
        suppress.tokens = &suppressedTokens(options.suppressRegex);
        p.logits_filter_callback = &suppressTokens;
        p.logits_filter_callback_user_data = &suppress;
    }
    p.initial_prompt = options.prompt.c_str();
    p.carry_initial_prompt = options.carryInitialPrompt;
    p.greedy.best_of = bestOf;
    p.beam_search.beam_size = beamSize;
    p.temperature_inc = 0.2f;
    p.temperature = 0.0f;
    p.entropy_thold = 2.40f;
    p.logprob_thold = -1.00f;
    p.no_speech_thold = 0.6f;
    p.no_timestamps = options.noTimestamps;
    p.suppress_nst = false;
    p.vad = options.vad;
    p.vad_model_path = options.vadModel.c_str();
    p.vad_params = voiceActivity(options.vadThreshold);

    if (whisper_full(context_, p, samples.data(), static_cast<int>(samples.size())) != 0)
        return failure("whisper-cli: failed to process audio");
    std::string text;
    const int segments = whisper_full_n_segments(context_);
    if (segments > 0) text = "\n";
    for (int i = 0; i < segments; ++i) text += whisper_full_get_segment_text(context_, i);
    return {EngineAnswer::Kind::ok, text};
}

}  // namespace parlo
