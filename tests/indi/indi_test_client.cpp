#include "indi_test_client.hpp"

#include <cstdio>

#include <basedevice.h>

namespace inditest {

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

RecordingClient::RecordingClient() {
    watchDevice(kDevice);
}

void RecordingClient::record(INDI::Property property) {
    Seen seen;
    seen.state = property.getStateAsString();
    seen.label = property.getLabel() != nullptr ? property.getLabel() : "";
    seen.group = property.getGroupName() != nullptr ? property.getGroupName() : "";
    auto add = [&seen](const char* name, const char* label, std::string value) {
        seen.values[name] = std::move(value);
        seen.labels[name] = label != nullptr ? label : "";
        seen.order.emplace_back(name);
    };
    switch (property.getType()) {
    case INDI_NUMBER:
        for (const auto& element : *property.getNumber()) {
            add(element.getName(), element.getLabel(), number(element.getValue()));
        }
        break;
    case INDI_SWITCH:
        for (const auto& element : *property.getSwitch()) {
            add(element.getName(), element.getLabel(), element.getStateAsString());
        }
        break;
    case INDI_TEXT:
        for (const auto& element : *property.getText()) {
            add(element.getName(), element.getLabel(),
                element.getText() != nullptr ? element.getText() : "");
        }
        break;
    default:
        break;
    }
    store(property.getName(), std::move(seen));
}

void RecordingClient::store(const std::string& name, Seen seen) {
    std::lock_guard lock(mutex_);
    properties_[name] = std::move(seen);
    changed_.notify_all();
}

#if !INDI_2_OR_LATER
namespace {

template <typename Vector, typename Element, typename Value>
Seen seenOf(const Vector& vector, const Element* elements, int count, Value value) {
    Seen seen;
    seen.state = pstateStr(vector.s);
    seen.label = vector.label;
    seen.group = vector.group;
    for (int i = 0; i < count; ++i) {
        seen.values[elements[i].name] = value(elements[i]);
        seen.labels[elements[i].name] = elements[i].label;
        seen.order.emplace_back(elements[i].name);
    }
    return seen;
}

} // namespace

void RecordingClient::newNumber(INumberVectorProperty* p) {
    store(p->name, seenOf(*p, p->np, p->nnp, [](const INumber& e) { return number(e.value); }));
}

void RecordingClient::newSwitch(ISwitchVectorProperty* p) {
    store(p->name, seenOf(*p, p->sp, p->nsp, [](const ISwitch& e) {
              return std::string(e.s == ISS_ON ? "On" : "Off");
          }));
}

void RecordingClient::newText(ITextVectorProperty* p) {
    store(p->name, seenOf(*p, p->tp, p->ntp, [](const IText& e) {
              return std::string(e.text != nullptr ? e.text : "");
          }));
}
#endif

void RecordingClient::newProperty(INDI::Property property) {
    record(property);
}

void RecordingClient::updateProperty(INDI::Property property) {
    record(property);
}

void RecordingClient::removeProperty(INDI::Property property) {
    std::lock_guard lock(mutex_);
    properties_.erase(property.getName());
    changed_.notify_all();
}

void RecordingClient::newMessage(INDI::BaseDevice device, int messageId) {
    std::string text = device.messageQueue(static_cast<std::size_t>(messageId));
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(text));
    changed_.notify_all();
}

bool RecordingClient::waitFor(const std::function<bool(const RecordingClient&)>& check,
                              milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return check(*this); });
}

bool RecordingClient::waitForValue(const std::string& property, const std::string& element,
                                   const std::string& expected) {
    return waitFor(
        [&](const RecordingClient& c) { return c.value(property, element) == expected; });
}

bool RecordingClient::waitForState(const std::string& property, const std::string& state) {
    return waitFor([&](const RecordingClient& c) { return c.state(property) == state; });
}

std::optional<Seen> RecordingClient::property(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string RecordingClient::value(const std::string& property, const std::string& element) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(property);
    if (found == properties_.end()) {
        return "(no property)";
    }
    auto value = found->second.values.find(element);
    return value == found->second.values.end() ? "(no element)" : value->second;
}

std::string RecordingClient::state(const std::string& property) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(property);
    return found == properties_.end() ? "(no property)" : found->second.state;
}

void RecordingClient::forgetProperties() {
    std::lock_guard lock(mutex_);
    properties_.clear();
}

std::vector<std::string> RecordingClient::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool RecordingClient::shownInKStars(const std::string& message) {
    return message.size() > 23 &&
           (message.compare(21, 2, "[E") == 0 || message.compare(21, 2, "[W") == 0 ||
            message.compare(21, 2, "[I") == 0);
}

// Requests are built here, from what was seen, rather than through
// BaseClient's own copies of the properties, which its thread updates.
void RecordingClient::setNumber(const std::string& property, const std::string& element,
                                double value) {
    const auto seen = this->property(property);
    std::vector<INumber> numbers(seen ? seen->order.size() : 1);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string name = seen ? seen->order[i] : element;
        std::snprintf(numbers[i].name, sizeof numbers[i].name, "%s", name.c_str());
        std::snprintf(numbers[i].format, sizeof numbers[i].format, "%%g");
        numbers[i].value = name == element ? value : std::stod(seen->values.at(name));
    }
    INumberVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    vector.np = numbers.data();
    vector.nnp = static_cast<int>(numbers.size());
    for (auto& one : numbers) {
        one.nvp = &vector;
    }
    sendNewNumber(INDI::Property(&vector));
}

void RecordingClient::setSwitch(const std::string& property, const std::string& element) {
    // The element turns On and the rest Off, as KStars sends a click.
    // BaseClient's own sendNewSwitch(device, property, element) leaves the
    // others as they were, so two switches of a one-of-many would be On.
    const auto seen = this->property(property);
    const std::vector<std::string> names = seen ? seen->order : std::vector<std::string>{element};
    std::vector<ISwitch> switches(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(switches[i].name, sizeof switches[i].name, "%s", names[i].c_str());
        switches[i].s = names[i] == element ? ISS_ON : ISS_OFF;
    }
    ISwitchVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    vector.sp = switches.data();
    vector.nsp = static_cast<int>(switches.size());
    for (auto& one : switches) {
        one.svp = &vector;
    }
    sendNewSwitch(INDI::Property(&vector));
}

void RecordingClient::setText(const std::string& property, const std::string& element,
                              const std::string& text) {
    const auto seen = this->property(property);
    const std::vector<std::string> names = seen ? seen->order : std::vector<std::string>{element};
    std::vector<std::string> values;
    for (const auto& name : names) {
        values.push_back(name == element ? text : seen->values.at(name));
    }
    std::vector<IText> texts(names.size());
    ITextVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(texts[i].name, sizeof texts[i].name, "%s", names[i].c_str());
        texts[i].text = values[i].data();
        texts[i].tvp = &vector;
    }
    vector.tp = texts.data();
    vector.ntp = static_cast<int>(texts.size());
    sendNewText(INDI::Property(&vector));
}

} // namespace inditest
