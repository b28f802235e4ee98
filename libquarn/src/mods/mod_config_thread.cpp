#include "mod_config_thread.h"

#include "platform/threads.h"

#include "mod_context_state.h"
#include "quarn/mods.h"
#include "quarn/safe_file.h"

#include "kalvane/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::mods {

namespace {

// Answered once every request queued before it is written.
struct Flush {
    std::promise<void>* done;
};
// The last request: the thread writes what came before it and ends.
struct Stop {};

using Request = std::variant<ModConfigQueueSaveMod, ModConfigQueueSaveModsJson, Flush, Stop>;

struct ConfigThread {
    moodycamel::BlockingConcurrentQueue<Request> queue;
    // Held while a request is handed over and while the thread starts or stops, so that no
    // request lands in the queue after the last one the thread takes.
    std::mutex lifecycle;
    bool running = false;
    std::thread thread;
};

// Never destroyed: a change made while the program exits may still queue a save.
ConfigThread& config_thread() {
    static ConfigThread* t = new ConfigThread;
    return *t;
}

bool same_mod(const Request& a, const ModConfigQueueSaveMod& b) {
    const auto* save = std::get_if<ModConfigQueueSaveMod>(&a);
    return save != nullptr && save->store == b.store && save->config == b.config;
}

bool same_file(const Request& a, const ModConfigQueueSaveModsJson& b) {
    const auto* save = std::get_if<ModConfigQueueSaveModsJson>(&a);
    return save != nullptr && save->path == b.path;
}

// Handles a batch in queue order. A save that is repeated later in the batch is left to the
// repeat: a mod's write takes the values current when it runs, and mods.json's later content is
// the newer one.
bool handle(std::vector<Request>& batch) {
    bool stop = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Request& request = batch[i];
        auto repeated = [&](auto&& matches) {
            for (std::size_t j = i + 1; j < batch.size(); ++j) {
                if (matches(batch[j])) return true;
            }
            return false;
        };
        if (auto* save = std::get_if<ModConfigQueueSaveMod>(&request)) {
            if (!repeated([&](const Request& r) { return same_mod(r, *save); }))
                write_mod_config(*save->store, *save->config);
        } else if (auto* json = std::get_if<ModConfigQueueSaveModsJson>(&request)) {
            if (!repeated([&](const Request& r) { return same_file(r, *json); }))
                write_mods_json(json->path, json->content);
        } else if (auto* flush = std::get_if<Flush>(&request)) {
            flush->done->set_value();
        } else {
            stop = true;
        }
    }
    batch.clear();
    return stop;
}

void config_thread_func() {
    ConfigThread& t = config_thread();
    std::vector<Request> batch;
    bool stop = false;
    while (!stop) {
        Request first;
        t.queue.wait_dequeue(first);
        batch.push_back(std::move(first));
        // Whatever else is queued by now joins the batch, so that repeated saves coalesce.
        Request more;
        while (t.queue.try_dequeue(more)) batch.push_back(std::move(more));
        stop = handle(batch);
    }
}

// Hands `request` to the thread, or returns it when no thread runs.
std::optional<Request> enqueue(Request request) {
    ConfigThread& t = config_thread();
    std::lock_guard lock(t.lifecycle);
    if (!t.running) return request;
    t.queue.enqueue(std::move(request));
    return std::nullopt;
}

} // namespace

bool write_mod_config(ModConfigStore& store, config::Config& config) {
    nlohmann::json content;
    {
        std::lock_guard lock(store.mutex);
        content = config.to_json();
    }
    // write_json reads only what the configuration was made with, never its values.
    return config.write_json(content);
}

bool write_mods_json(const std::filesystem::path& path, const nlohmann::json& content) {
    std::string why;
    if (!save_json_with_backups(path, content, &why)) {
        std::fprintf(stderr, "Failed to save the mod list %s: %s\n", utf8(path).c_str(), why.c_str());
        return false;
    }
    return true;
}

void start_mod_config_thread() {
    ConfigThread& t = config_thread();
    std::lock_guard lock(t.lifecycle);
    if (t.running) return;
    t.running = true;
    t.thread = platform::start_thread("Mod Config Thread", config_thread_func);
}

bool mod_config_thread_running() {
    ConfigThread& t = config_thread();
    std::lock_guard lock(t.lifecycle);
    return t.running;
}

void join_mod_config_thread() {
    ConfigThread& t = config_thread();
    std::thread thread;
    {
        std::lock_guard lock(t.lifecycle);
        if (!t.running) return;
        t.running = false;
        t.queue.enqueue(Stop{});
        thread = std::move(t.thread);
    }
    thread.join();
}

void queue_mod_config_save(ModConfigQueueSaveMod request) {
    if (auto left = enqueue(std::move(request))) {
        auto& save = std::get<ModConfigQueueSaveMod>(*left);
        write_mod_config(*save.store, *save.config);
    }
}

void queue_mods_json_save(ModConfigQueueSaveModsJson request) {
    if (auto left = enqueue(std::move(request))) {
        auto& save = std::get<ModConfigQueueSaveModsJson>(*left);
        write_mods_json(save.path, save.content);
    }
}

void flush_mod_config_thread() {
    std::promise<void> done;
    std::future<void> written = done.get_future();
    if (enqueue(Flush{&done})) return;
    written.wait();
}

std::atomic<ConfigReadProbe> g_config_read_probe{nullptr};

void set_config_read_probe(ConfigReadProbe probe) { g_config_read_probe.store(probe); }

std::mutex& ModContext::config_mutex() { return config_store_->mutex; }

config::ConfigValue ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    std::lock_guard lock(config_store_->mutex);
    if (const ConfigReadProbe probe = g_config_read_probe.load()) probe();
    const auto it = config_store_->configs.find(mod_id);
    if (it == config_store_->configs.end()) return {};
    return it->second->get_option_value(option_id);
}

bool ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const config::ConfigValue& value) {
    std::shared_ptr<config::Config> changed;
    {
        std::lock_guard lock(config_store_->mutex);
        const auto it = config_store_->configs.find(mod_id);
        if (it == config_store_->configs.end()) return false;
        const config::ConfigSchema& schema = it->second->get_config_schema();
        const auto option = schema.options_by_id.find(option_id);
        // The value must be of the option's own kind: the kinds are numbered as the value variants.
        if (option == schema.options_by_id.end() ||
            value.index() != static_cast<std::size_t>(schema.options[option->second].type))
            return false;
        it->second->set_option_value(option_id, value);
        changed = it->second;
    }
    queue_mod_config_save({config_store_, mod_id, std::move(changed)});
    return true;
}

bool ModContext::save_mod_config(const std::string& mod_id) {
    std::shared_ptr<config::Config> config;
    {
        std::lock_guard lock(config_store_->mutex);
        const auto it = config_store_->configs.find(mod_id);
        if (it == config_store_->configs.end()) return false;
        config = it->second;
    }
    return write_mod_config(*config_store_, *config);
}

} // namespace quarn::mods
