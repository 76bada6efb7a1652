// Helpers for the toolkit's behaviour tests: a recording render interface, a
// fake system interface, listeners that record what they receive, an event
// attribute instancer like the program's, and a fixture with one context.
#pragma once

#include "docui/Docui.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace docui::test {

class RecordingRenderInterface : public RenderInterface {
public:
    struct Geometry {
        std::vector<Vertex> vertices;
        std::vector<int> indices;
    };
    CompiledGeometryHandle CompileGeometry(std::span<const Vertex> vertices,
                                           std::span<const int> indices) override {
        ++compiled;
        geometries[++next_handle] = {{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}};
        return next_handle;
    }
    void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                        TextureHandle texture) override {
        draws.push_back({geometry, translation, texture});
    }
    void ReleaseGeometry(CompiledGeometryHandle geometry) override { geometries.erase(geometry); }
    TextureHandle LoadTexture(Vector2i& dimensions, const String&) override {
        dimensions = {0, 0};
        return 0;
    }
    TextureHandle GenerateTexture(std::span<const byte> source, Vector2i dimensions) override {
        textures[++next_handle] = {source.size(), dimensions};
        return next_handle;
    }
    void ReleaseTexture(TextureHandle texture) override { textures.erase(texture); }
    void EnableScissorRegion(bool enable) override { scissor_enabled = enable; }
    void SetScissorRegion(Rectanglei region) override { scissor = region; }

    struct Draw {
        CompiledGeometryHandle geometry;
        Vector2f translation;
        TextureHandle texture;
    };
    int compiled = 0;
    std::map<CompiledGeometryHandle, Geometry> geometries;
    std::map<TextureHandle, std::pair<size_t, Vector2i>> textures;
    std::vector<Draw> draws;
    bool scissor_enabled = false;
    Rectanglei scissor;
    CompiledGeometryHandle next_handle = 0;
};

class FakeSystemInterface : public SystemInterface {
public:
    double GetElapsedTime() override { return time; }
    bool LogMessage(Log::Type type, const String& message) override {
        messages.push_back({type, message});
        return true;
    }
    void SetMouseCursor(const String& name) override { cursors.push_back(name); }
    void SetClipboardText(const String& text) override { clipboard = text; }
    void GetClipboardText(String& text) override { text = clipboard; }

    // True when a message of `type` holding `needle` came; the test has then
    // shown it expects that message, so it is no finding.
    bool Logged(Log::Type type, const std::string& needle) {
        bool found = false;
        for (const auto& m : messages) {
            if (m.first == type && m.second.find(needle) != std::string::npos) {
                expected.insert(m);
                found = true;
            }
        }
        return found;
    }
    // Says that messages of `type` holding `needle` may come, now or later,
    // without checking that they do.
    void ExpectLog(Log::Type type, const std::string& needle) { allowed.push_back({type, needle}); }

    // Warnings, errors and failed assertions that the test did not expect,
    // one a line.
    std::string Unexpected() const {
        std::string out;
        for (const auto& m : messages) {
            if (!IsProblem(m.first) || expected.count(m)) continue;
            bool allowedHere = false;
            for (const auto& [type, needle] : allowed)
                allowedHere = allowedHere || (type == m.first && m.second.find(needle) != std::string::npos);
            if (!allowedHere) out += std::to_string(m.first) + ": " + m.second + "\n";
        }
        return out;
    }
    std::string Dump() const {
        std::string out;
        for (const auto& m : messages) out += std::to_string(m.first) + ": " + m.second + "\n";
        return out;
    }

    static bool IsProblem(Log::Type type) {
        return type == Log::LT_ERROR || type == Log::LT_ASSERT || type == Log::LT_WARNING;
    }

    double time = 0.0;
    std::vector<std::pair<Log::Type, std::string>> messages;
    std::set<std::pair<Log::Type, std::string>> expected;  // messages a test looked for
    std::vector<std::pair<Log::Type, std::string>> allowed;
    std::vector<std::string> cursors;
    std::string clipboard;
};

// One line per call: "<element id or tag>:<type>:<phase>" where phase is
// c(apture), t(arget) or b(ubble).
inline std::string Describe(const Event& event) {
    Element* current = event.GetCurrentElement();
    std::string who = current->GetId().empty() ? current->GetTagName() : current->GetId();
    const char* phase = event.GetPhase() == EventPhase::Capture  ? "c"
                        : event.GetPhase() == EventPhase::Target ? "t"
                                                                 : "b";
    return who + ":" + event.GetType() + ":" + phase;
}

class RecordingListener : public EventListener {
public:
    explicit RecordingListener(std::vector<std::string>* log = nullptr, std::string name = "")
        : log_(log), name_(std::move(name)) {}

    void ProcessEvent(Event& event) override {
        ++calls;
        last_parameters = event.GetParameters();
        last_target = event.GetTargetElement();
        if (log_) log_->push_back(name_.empty() ? Describe(event) : name_ + "@" + Describe(event));
        if (on_event) on_event(event);
    }
    void OnAttach(Element*) override { ++attached; }
    void OnDetach(Element*) override { ++detached; }

    int calls = 0;
    int attached = 0;
    int detached = 0;
    Dictionary last_parameters;
    Element* last_target = nullptr;
    std::function<void(Event&)> on_event;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Like the program's attribute listener: holds the attribute text, reports
// each event with it, and deletes itself when detached.
class ValueListener : public EventListener {
public:
    ValueListener(std::string value, std::vector<std::string>* log, int* live,
                  std::function<void(Event&, const std::string&)>* hook)
        : value_(std::move(value)), log_(log), live_(live), hook_(hook) {
        ++*live_;
    }
    ~ValueListener() override { --*live_; }

    void ProcessEvent(Event& event) override {
        if (hook_ && *hook_) (*hook_)(event, value_);
        // Read after the hook: a hook that removes this listener's element
        // must not have destroyed it yet.
        log_->push_back(value_ + "@" + Describe(event));
    }
    void OnDetach(Element*) override { delete this; }

private:
    std::string value_;
    std::vector<std::string>* log_;
    int* live_;
    std::function<void(Event&, const std::string&)>* hook_;
};

class ValueInstancer : public EventListenerInstancer {
public:
    EventListener* InstanceEventListener(const String& value, Element* element) override {
        instanced.push_back({value, element ? element->GetTagName() : std::string()});
        return new ValueListener(value, &log, &live, &hook);
    }
    std::vector<std::pair<std::string, std::string>> instanced;  // value, tag
    std::vector<std::string> log;
    int live = 0;
    std::function<void(Event&, const std::string&)> hook;
};

class DocuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSystemInterface(&system);
        SetRenderInterface(&render);
        ASSERT_TRUE(Initialise());
        Factory::RegisterEventListenerInstancer(&instancer);
        context = CreateContext("main", {1024, 768});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        Shutdown();
        SetLookInterface(nullptr);
        // A warning or error the toolkit gives is a finding unless the test
        // said it expects it (Logged or ExpectLog).
        const std::string unexpected = system.Unexpected();
        EXPECT_TRUE(unexpected.empty()) << "the toolkit logged what the test did not expect:\n" << unexpected;
    }

    ElementDocument* Load(const std::string& body, const std::string& head = "",
                          const std::string& url = "test.rml") {
        return context->LoadDocumentFromMemory("<rml><head>" + head + "</head><body" + body + "</body></rml>",
                                               url);
    }

    static void Place(Element* element, float x, float y, float w, float h) {
        ElementBox box = element->GetBox();
        box.position = {x, y};
        box.size = {w, h};
        box.client_size = {w, h};
        element->SetBox(box);
    }

    FakeSystemInterface system;
    RecordingRenderInterface render;
    ValueInstancer instancer;
    Context* context = nullptr;
};

}  // namespace docui::test
