#include "cli/schedule/TaskSchedulerWin32.h"

#include <oleauto.h>

#include <cstdio>

#include "system/SystemTimeWin32.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

using Microsoft::WRL::ComPtr;

// A BSTR owned for its lifetime, as the COM calls take and give them.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return value_; }
  BSTR* out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  std::wstring text() const { return value_ ? std::wstring(value_, SysStringLen(value_)) : std::wstring(); }

 private:
  BSTR value_ = nullptr;
};

// A VARIANT that leaves a parameter unset (no user, no password).
VARIANT Nothing() {
  VARIANT none;
  VariantInit(&none);
  return none;
}

SchedulerFailure KindOf(HRESULT hr) {
  switch (hr) {
    case E_ACCESSDENIED: return SchedulerFailure::AccessDenied;
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): return SchedulerFailure::NotFound;
    case SCHED_E_SERVICE_NOT_RUNNING: return SchedulerFailure::Unreachable;
    default: return SchedulerFailure::Other;
  }
}

// The system's words for the code, then the code itself: the Task
// Scheduler's own codes have no text in the system's message table.
std::string SystemText(HRESULT hr) {
  wchar_t* words = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = length ? std::wstring(words, length) : std::wstring();
  LocalFree(words);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
    text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return text.empty() ? std::string("error ") + code : WideToUtf8(text) + " (" + code + ")";
}

bool Fail(SchedulerError& error, HRESULT hr, SchedulerFailure failure) {
  error.failure = failure;
  error.systemText = SystemText(hr);
  return false;
}

bool Fail(SchedulerError& error, HRESULT hr) { return Fail(error, hr, KindOf(hr)); }

std::wstring StartBoundaryOf(IRegisteredTask* registered) {
  ComPtr<ITaskDefinition> definition;
  ComPtr<ITriggerCollection> triggers;
  ComPtr<ITrigger> trigger;
  Bstr start;
  LONG count = 0;
  if (FAILED(registered->get_Definition(&definition)) || FAILED(definition->get_Triggers(&triggers)) ||
      FAILED(triggers->get_Count(&count)) || count < 1 || FAILED(triggers->get_Item(1, &trigger)) ||
      FAILED(trigger->get_StartBoundary(start.out())))
    return {};
  return start.text();
}

// The Task Scheduler's time (an automation date, local time; 0 for none).
std::optional<LocalDateTime> NextRunOf(IRegisteredTask* registered) {
  DATE next = 0;
  SYSTEMTIME time{};
  if (FAILED(registered->get_NextRunTime(&next)) || next == 0 || !VariantTimeToSystemTime(next, &time))
    return std::nullopt;
  return FromSystemTime(time);
}

}  // namespace

TaskScheduler::TaskScheduler() {
  // S_FALSE: COM was already initialized on this thread; that counts too.
  comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

TaskScheduler::~TaskScheduler() {
  service_.Reset();
  if (comInitialized_) CoUninitialize();
}

bool TaskScheduler::Connect(SchedulerError& error) {
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service_));
  if (SUCCEEDED(hr)) hr = service_->Connect(Nothing(), Nothing(), Nothing(), Nothing());
  if (FAILED(hr)) {
    service_.Reset();
    return Fail(error, hr, SchedulerFailure::Unreachable);
  }
  return true;
}

bool TaskScheduler::NewDefinition(const DailyTask& task, DailyTaskDefinition& made, SchedulerError& error) {
  made = {};
  ComPtr<IRegistrationInfo> info;
  ComPtr<ITaskSettings> settings;
  ComPtr<ITriggerCollection> triggers;
  ComPtr<ITrigger> trigger;
  ComPtr<IActionCollection> actions;
  ComPtr<IAction> action;
  HRESULT hr = service_->NewTask(0, &made.definition);
  if (SUCCEEDED(hr)) hr = made.definition->get_RegistrationInfo(&info);
  if (SUCCEEDED(hr)) hr = info->put_Description(Bstr(task.description).get());

  // As the systemd timer: a start missed while the computer was off or
  // asleep is made up as soon as it can be, on battery too.
  if (SUCCEEDED(hr)) hr = made.definition->get_Settings(&settings);
  if (SUCCEEDED(hr)) hr = settings->put_StartWhenAvailable(VARIANT_TRUE);
  if (SUCCEEDED(hr)) hr = settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = settings->put_ExecutionTimeLimit(Bstr(kRunTimeLimit).get());

  if (SUCCEEDED(hr)) hr = made.definition->get_Triggers(&triggers);
  if (SUCCEEDED(hr)) hr = triggers->Create(TASK_TRIGGER_DAILY, &trigger);
  if (SUCCEEDED(hr)) hr = trigger.As(&made.trigger);
  if (SUCCEEDED(hr)) hr = made.trigger->put_StartBoundary(Bstr(task.startBoundary).get());
  if (SUCCEEDED(hr)) hr = made.trigger->put_DaysInterval(1);
  if (SUCCEEDED(hr)) {
    // Wine's Task Scheduler has no random delay; the run then starts at
    // the time itself, which the command says.
    hr = made.trigger->put_RandomDelay(Bstr(kRandomDelay).get());
    made.randomDelayKept = hr != E_NOTIMPL;
    if (hr == E_NOTIMPL) hr = S_OK;
  }

  if (SUCCEEDED(hr)) hr = made.definition->get_Actions(&actions);
  if (SUCCEEDED(hr)) hr = actions->Create(TASK_ACTION_EXEC, &action);
  if (SUCCEEDED(hr)) hr = action.As(&made.action);
  if (SUCCEEDED(hr)) hr = made.action->put_Path(Bstr(task.program).get());
  if (SUCCEEDED(hr)) hr = made.action->put_Arguments(Bstr(task.arguments).get());
  if (FAILED(hr)) return Fail(error, hr);
  return true;
}

bool TaskScheduler::OurFolder(ComPtr<ITaskFolder>& folder, SchedulerError& error) {
  const HRESULT hr = service_->GetFolder(Bstr(kTaskFolder).get(), &folder);
  return SUCCEEDED(hr) || Fail(error, hr);
}

bool TaskScheduler::Register(const DailyTask& task, bool& randomDelayKept, SchedulerError& error) {
  DailyTaskDefinition made;
  if (!NewDefinition(task, made, error)) return false;
  randomDelayKept = made.randomDelayKept;

  ComPtr<ITaskFolder> folder;
  if (!OurFolder(folder, error)) {
    if (error.failure != SchedulerFailure::NotFound) return false;
    ComPtr<ITaskFolder> root;
    HRESULT hr = service_->GetFolder(Bstr(L"\\").get(), &root);
    if (SUCCEEDED(hr)) hr = root->CreateFolder(Bstr(kTaskFolderName).get(), Nothing(), &folder);
    // Another run of the program may have made it meanwhile.
    if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) && !OurFolder(folder, error)) return false;
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) return Fail(error, hr);
  }
  // The interactive token: the task runs as the user registering it, in
  // that user's session, and no password is stored.
  ComPtr<IRegisteredTask> registered;
  const HRESULT hr =
      folder->RegisterTaskDefinition(Bstr(task.name).get(), made.definition.Get(), TASK_CREATE_OR_UPDATE, Nothing(),
                                     Nothing(), TASK_LOGON_INTERACTIVE_TOKEN, Nothing(), &registered);
  return SUCCEEDED(hr) || Fail(error, hr);
}

bool TaskScheduler::Remove(const std::wstring& name, SchedulerError& error) {
  ComPtr<ITaskFolder> folder;
  if (!OurFolder(folder, error)) return false;
  const HRESULT hr = folder->DeleteTask(Bstr(name).get(), 0);
  if (FAILED(hr)) return Fail(error, hr);
  // Refused while other tasks are in it, which is as it should be.
  ComPtr<ITaskFolder> root;
  if (SUCCEEDED(service_->GetFolder(Bstr(L"\\").get(), &root))) root->DeleteFolder(Bstr(kTaskFolderName).get(), 0);
  return true;
}

bool TaskScheduler::List(std::vector<ListedTask>& tasks, SchedulerError& error) {
  tasks.clear();
  ComPtr<ITaskFolder> folder;
  if (!OurFolder(folder, error)) return error.failure == SchedulerFailure::NotFound;
  ComPtr<IRegisteredTaskCollection> collection;
  LONG count = 0;
  HRESULT hr = folder->GetTasks(TASK_ENUM_HIDDEN, &collection);
  if (SUCCEEDED(hr)) hr = collection->get_Count(&count);
  for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
    VARIANT index = Nothing();
    index.vt = VT_I4;
    index.lVal = i;
    ComPtr<IRegisteredTask> registered;
    Bstr name;
    hr = collection->get_Item(index, &registered);
    if (SUCCEEDED(hr)) hr = registered->get_Name(name.out());
    if (SUCCEEDED(hr)) tasks.push_back({name.text(), StartBoundaryOf(registered.Get()), NextRunOf(registered.Get())});
  }
  return SUCCEEDED(hr) || Fail(error, hr);
}

bool TaskScheduler::RemoveAll(bool& removedAny, SchedulerError& error) {
  removedAny = false;
  ComPtr<ITaskFolder> root;
  HRESULT hr = service_->GetFolder(Bstr(L"\\").get(), &root);
  if (FAILED(hr)) return Fail(error, hr);
  // An empty folder goes at once; one that holds tasks is refused, and
  // its tasks go first.
  hr = root->DeleteFolder(Bstr(kTaskFolderName).get(), 0);
  if (KindOf(hr) == SchedulerFailure::NotFound) return true;
  if (FAILED(hr)) {
    std::vector<ListedTask> tasks;
    ComPtr<ITaskFolder> folder;
    if (!List(tasks, error) || !OurFolder(folder, error)) return false;
    for (const ListedTask& task : tasks) {
      hr = folder->DeleteTask(Bstr(task.name).get(), 0);
      if (FAILED(hr)) return Fail(error, hr);
    }
    hr = root->DeleteFolder(Bstr(kTaskFolderName).get(), 0);
    if (FAILED(hr)) return Fail(error, hr);
  }
  removedAny = true;
  return true;
}

}  // namespace orvik
