// A firewall of the tests' own, for Netrecv.exe under Wine, whose hnetcfg
// makes NetFwPolicy2 and NetFwRule but keeps no rule (measured under Wine 8:
// INetFwRules::Add and Remove answer S_OK, get_Count gives 0 after an Add,
// Item and the rule's getters answer E_NOTIMPL). A test registers this DLL
// as the in-process server of both classes in the 32-bit view of
// HKLM\Software\Classes\CLSID (Wine's COM reads no per-user classes), and
// reads back beside it:
//     firewall-standin-rules.txt  the rules kept, one a line: Name=…, then
//                                 the other fields as name=value, tab-separated
//     firewall-standin.log        every call that sets or changes something:
//                                 pid, call, field or rule name, value
// in UTF-8, escaped as tests/support/escaped_line.h does. If
// firewall-standin.txt is there, each of its lines "fail <call> <hex>"
// (Add, Remove, put_RemoteAddresses, …) makes that call answer the HRESULT,
// as a firewall managed by group policy refuses.
#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/escaped_line.h"
#include "tests/toolkit/standin_dll_win.h"
#include "win/owners_win.h"

namespace {

using standin::InOwnFolder;
using standin::Utf8;
using standin::Wide;

std::string ReadWhole(const std::wstring& path) {
    std::string bytes;
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

void WriteWhole(const std::wstring& path, const std::string& bytes, DWORD disposition, DWORD access) {
    const UniqueHandle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) parts.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

// Every process that uses the firewall writes the same files.
class FilesHold {
public:
    FilesHold() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\TavrixFirewallStandin")), hold_(mutex_.get(), 30000) {}

private:
    UniqueHandle mutex_;
    MutexHold hold_;
};

void Log(std::string_view call, std::string_view field, std::string_view value) {
    const FilesHold hold;
    WriteWhole(InOwnFolder(L"firewall-standin.log"),
               std::to_string(GetCurrentProcessId()) + "\t" + std::string(call) + "\t" + EscapedLine(field) + "\t" +
                   EscapedLine(value) + "\n",
               OPEN_ALWAYS, FILE_APPEND_DATA);
}

// What firewall-standin.txt makes the call answer: S_OK unless it names it.
HRESULT Configured(std::string_view call) {
    for (const std::string& line : Split(ReadWhole(InOwnFolder(L"firewall-standin.txt")), '\n')) {
        const std::vector<std::string> words = Split(line.substr(0, line.find_last_not_of("\r ") + 1), ' ');
        if (words.size() == 3 && words[0] == "fail" && words[1] == call) {
            return static_cast<HRESULT>(std::stoul(words[2], nullptr, 16));
        }
    }
    return S_OK;
}

template <typename Interface>
class DispatchObject : public Interface {
public:
    DispatchObject() = default;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;
    virtual ~DispatchObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    LONG references_ = 1;
};

#define TEXT_FIELD(Field)                                                                          \
    HRESULT STDMETHODCALLTYPE get_##Field(BSTR* value) override {                                  \
        *value = SysAllocString(Wide(fields_[#Field]).c_str());                                    \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##Field(BSTR value) override {                                   \
        return Put("put_" #Field, #Field, Utf8(value != nullptr ? value : L""));                   \
    }
#define NUMBER_FIELD(Field, Type)                                                                  \
    HRESULT STDMETHODCALLTYPE get_##Field(Type* value) override {                                  \
        *value = static_cast<Type>(std::atol(fields_[#Field].c_str()));                            \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##Field(Type value) override {                                   \
        return Put("put_" #Field, #Field, std::to_string(static_cast<long>(value)));               \
    }
#define BOOL_FIELD(Field)                                                                          \
    HRESULT STDMETHODCALLTYPE get_##Field(VARIANT_BOOL* value) override {                          \
        *value = fields_[#Field] == "true" ? VARIANT_TRUE : VARIANT_FALSE;                         \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##Field(VARIANT_BOOL value) override {                           \
        return Put("put_" #Field, #Field, value != VARIANT_FALSE ? "true" : "false");              \
    }

// The fields of a rule as the rules file keeps them, Name first.
constexpr const char* KeptFields[] = {"Name",      "Description", "ApplicationName", "Protocol", "LocalPorts",
                                      "RemoteAddresses", "Direction", "Profiles", "Action", "Enabled"};

class Rule : public DispatchObject<INetFwRule> {
public:
    Rule() = default;
    explicit Rule(std::map<std::string, std::string> fields) : fields_(std::move(fields)) {}

    TEXT_FIELD(Name)
    TEXT_FIELD(Description)
    TEXT_FIELD(ApplicationName)
    TEXT_FIELD(ServiceName)
    NUMBER_FIELD(Protocol, LONG)
    TEXT_FIELD(LocalPorts)
    TEXT_FIELD(RemotePorts)
    TEXT_FIELD(LocalAddresses)
    TEXT_FIELD(RemoteAddresses)
    TEXT_FIELD(IcmpTypesAndCodes)
    NUMBER_FIELD(Direction, NET_FW_RULE_DIRECTION)
    TEXT_FIELD(InterfaceTypes)
    BOOL_FIELD(Enabled)
    TEXT_FIELD(Grouping)
    NUMBER_FIELD(Profiles, LONG)
    BOOL_FIELD(EdgeTraversal)
    NUMBER_FIELD(Action, NET_FW_ACTION)
    HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* value) override {
        VariantInit(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { return Put("put_Interfaces", "Interfaces", "(list)"); }

private:
    HRESULT Put(const char* call, const char* field, const std::string& value) {
        Log(call, field, value);
        const HRESULT result = Configured(call);
        if (SUCCEEDED(result)) fields_[field] = value;
        return result;
    }

    std::map<std::string, std::string> fields_;
};

std::map<std::string, std::string> FieldsOf(const std::string& line) {
    std::map<std::string, std::string> fields;
    for (const std::string& pair : Split(line, '\t')) {
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) fields[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return fields;
}

std::wstring RulesFile() { return InOwnFolder(L"firewall-standin-rules.txt"); }

class Rules : public DispatchObject<INetFwRules> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        const FilesHold hold;
        *count = static_cast<LONG>(Split(ReadWhole(RulesFile()), '\n').size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) override {
        std::string line;
        for (const char* field : KeptFields) line += std::string(line.empty() ? "" : "\t") + field + "=" + Read(rule, field);
        Log("Add", Read(rule, "Name"), line);
        if (const HRESULT result = Configured("Add"); FAILED(result)) return result;
        const FilesHold hold;
        WriteWhole(RulesFile(), line + "\n", OPEN_ALWAYS, FILE_APPEND_DATA);
        return S_OK;
    }
    // One rule of the name goes, the first.
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override {
        const std::string wanted = Utf8(name != nullptr ? name : L"");
        Log("Remove", wanted, "-");
        if (const HRESULT result = Configured("Remove"); FAILED(result)) return result;
        const FilesHold hold;
        std::string kept;
        bool removed = false;
        for (const std::string& line : Split(ReadWhole(RulesFile()), '\n')) {
            if (!removed && FieldsOf(line)["Name"] == EscapedLine(wanted)) {
                removed = true;
            } else {
                kept += line + "\n";
            }
        }
        WriteWhole(RulesFile(), kept, CREATE_ALWAYS, GENERIC_WRITE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) override {
        const std::string wanted = EscapedLine(Utf8(name != nullptr ? name : L""));
        const FilesHold hold;
        for (const std::string& line : Split(ReadWhole(RulesFile()), '\n')) {
            if (FieldsOf(line)["Name"] == wanted) {
                *rule = new Rule(FieldsOf(line));
                return S_OK;
            }
        }
        *rule = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }

private:
    static std::string Read(INetFwRule* rule, std::string_view field) {
        BSTR text = nullptr;
        LONG number = 0;
        VARIANT_BOOL flag = VARIANT_FALSE;
        NET_FW_RULE_DIRECTION direction{};
        NET_FW_ACTION action{};
        std::string value;
        if (field == "Protocol" && SUCCEEDED(rule->get_Protocol(&number))) return std::to_string(number);
        if (field == "Profiles" && SUCCEEDED(rule->get_Profiles(&number))) return std::to_string(number);
        if (field == "Direction" && SUCCEEDED(rule->get_Direction(&direction))) return std::to_string(direction);
        if (field == "Action" && SUCCEEDED(rule->get_Action(&action))) return std::to_string(action);
        if (field == "Enabled" && SUCCEEDED(rule->get_Enabled(&flag))) return flag != VARIANT_FALSE ? "true" : "false";
        HRESULT (STDMETHODCALLTYPE INetFwRule::*get)(BSTR*) = field == "Name"              ? &INetFwRule::get_Name
                                                             : field == "Description"     ? &INetFwRule::get_Description
                                                             : field == "ApplicationName" ? &INetFwRule::get_ApplicationName
                                                             : field == "LocalPorts"      ? &INetFwRule::get_LocalPorts
                                                             : field == "RemoteAddresses" ? &INetFwRule::get_RemoteAddresses
                                                                                          : nullptr;
        if (get != nullptr && SUCCEEDED((rule->*get)(&text)) && text != nullptr) value = EscapedLine(Utf8(text));
        SysFreeString(text);
        return value;
    }
};

class Policy : public DispatchObject<INetFwPolicy2> {
public:
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profiles) override {
        *profiles = NET_FW_PROFILE2_PRIVATE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL* enabled) override {
        *enabled = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                              VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                              VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) override {
        *rules = new Rules;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* state) override {
        *state = NET_FW_MODIFY_STATE_OK;
        return S_OK;
    }
};

template <typename Made>
class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One factory for the life of the DLL.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* made = new Made;
        const HRESULT result = made->QueryInterface(iid, out);
        made->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory<Policy> policies;
Factory<Rule> rules;

}  // namespace

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (clsid == __uuidof(NetFwPolicy2)) return policies.QueryInterface(iid, out);
    if (clsid == __uuidof(NetFwRule)) return rules.QueryInterface(iid, out);
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Its objects live in the calling process only as long as it does.
HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
