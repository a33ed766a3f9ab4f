// What a host hears of one parameter, in order: change gestures begun and ended and the
// values sent, and whether they form proper gestures (every value inside one begin/end
// pair, pairs never nested and never left open).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace test_support
{
class GestureLog
{
public:
    void begin() { add ({ Kind::begin, 0.0 }); }
    void end() { add ({ Kind::end, 0.0 }); }
    void value (double v) { add ({ Kind::value, v }); }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

    bool isEmpty() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events.empty();
    }

    // The values of each gesture in order, and what is wrong with the order, empty when
    // nothing is.
    struct Gestures
    {
        std::vector<std::vector<double>> values;
        std::string fault;
    };

    Gestures gestures() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        Gestures result;
        auto open = false;

        for (size_t i = 0; i < events.size() && result.fault.empty(); ++i)
        {
            const auto& e = events[i];

            if (e.kind == Kind::begin && open)
                result.fault = "a gesture begun inside another, event " + std::to_string (i);
            else if (e.kind == Kind::end && ! open)
                result.fault = "an end outside any gesture, event " + std::to_string (i);
            else if (e.kind == Kind::value && ! open)
                result.fault = "the value " + format (e.value) + " outside any gesture, event " + std::to_string (i);
            else if (e.kind == Kind::begin)
                result.values.emplace_back();
            else if (e.kind == Kind::value)
                result.values.back().push_back (e.value);

            if (e.kind != Kind::value)
                open = e.kind == Kind::begin;
        }

        if (result.fault.empty() && open)
            result.fault = "a gesture left open";

        return result;
    }

    // True when the events form proper gestures holding these values, each within tolerance.
    bool hasGestures (const std::vector<std::vector<double>>& expected, double tolerance) const
    {
        const auto actual = gestures();

        if (! actual.fault.empty() || actual.values.size() != expected.size())
            return false;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            if (actual.values[i].size() != expected[i].size())
                return false;

            for (size_t j = 0; j < expected[i].size(); ++j)
                if (std::abs (actual.values[i][j] - expected[i][j]) > tolerance)
                    return false;
        }

        return true;
    }

    // The events in one line, for a failure message: "[ 50 51 ] 52" and so on.
    std::string describe() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::ostringstream text;

        for (const auto& e : events)
        {
            if (e.kind == Kind::begin)
                text << "[ ";
            else if (e.kind == Kind::end)
                text << "] ";
            else
                text << format (e.value) << " ";
        }

        return text.str();
    }

private:
    enum class Kind
    {
        begin,
        value,
        end
    };

    struct Event
    {
        Kind kind;
        double value;
    };

    static std::string format (double v)
    {
        std::ostringstream text;
        text << v;
        return text.str();
    }

    void add (Event e)
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back (e);
    }

    mutable std::mutex lock;
    std::vector<Event> events;
};

// Logs what a host is told of one parameter through its listeners, values in the
// parameter's own units (linear from minimum to maximum).
class ParameterGestureLog : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterGestureLog (juce::AudioProcessorParameter& p, float minimum, float maximum)
        : parameter (p),
          range (minimum, maximum)
    {
        parameter.addListener (this);
    }

    ~ParameterGestureLog() override { parameter.removeListener (this); }

    juce::AudioProcessorParameter& parameter;
    const juce::NormalisableRange<float> range;
    GestureLog log;

private:
    void parameterValueChanged (int, float newValue) override { log.value (range.convertFrom0to1 (newValue)); }

    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
            log.begin();
        else
            log.end();
    }
};
} // namespace test_support
