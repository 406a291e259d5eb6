#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "system/HttpGet.h"
#include "system/SystemErrorText.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

using namespace std::chrono;

using Handle = std::unique_ptr<void, decltype(&WinHttpCloseHandle)>;

Handle Owned(HINTERNET handle) { return Handle(handle, WinHttpCloseHandle); }

// WinHTTP's own codes have their texts in winhttp.dll, not in the system's table.
std::string WinHttpErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return SystemErrorText(static_cast<int>(error));
  std::wstring words(text, length);
  LocalFree(text);
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return WideToUtf8(words);
}

HttpFailure KindOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return HttpFailure::UnsupportedScheme;
    case ERROR_WINHTTP_INVALID_URL: return HttpFailure::BadAddress;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpFailure::NameNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT: return HttpFailure::ConnectFailed;
    case ERROR_WINHTTP_TIMEOUT: return HttpFailure::TimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return HttpFailure::SecureChannel;
    default: return HttpFailure::Other;
  }
}

// The failure of the call just made; the code taken before anything else
// can overwrite it.
HttpAnswer Failed(HttpAnswer answer) {
  const DWORD error = GetLastError();
  answer.failure = KindOf(error);
  answer.detail = WinHttpErrorText(error);
  return answer;
}

// WinHTTP bounds each step, not the whole: before each step the steps'
// bounds become what is left of the total. False when nothing is left.
bool BoundBy(HINTERNET request, steady_clock::time_point deadline) {
  const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
  if (left <= 0) return false;
  const int ms = static_cast<int>(left);
  const int connectMs = static_cast<int>(std::min<long long>(left, milliseconds(kHttpConnectTimeout).count()));
  // The wait for the answer's headers has a bound of its own beside the
  // receive time-out's.
  DWORD headersMs = static_cast<DWORD>(ms);
  return WinHttpSetTimeouts(request, connectMs, connectMs, ms, ms) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersMs, sizeof headersMs);
}

HttpAnswer TimedOut(HttpAnswer answer) {
  answer.failure = HttpFailure::TimedOut;
  answer.detail = WinHttpErrorText(ERROR_WINHTTP_TIMEOUT);
  return answer;
}

}  // namespace

HttpAnswer HttpGet(const std::string& url) {
  const auto deadline = steady_clock::now() + kHttpTotalTimeout;
  HttpAnswer answer;
  const std::wstring wide = Utf8ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return Failed(answer);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    answer.failure = HttpFailure::UnsupportedScheme;
    return answer;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The proxy the system is set to use, as other programs of the machine.
  const Handle session = Owned(WinHttpOpen(L"setorvik-cli", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failed(answer);
  const Handle connection = Owned(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Failed(answer);
  const Handle request = Owned(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                  WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return Failed(answer);
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects))
    return Failed(answer);

  if (!BoundBy(request.get(), deadline)) return TimedOut(answer);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return Failed(answer);
  if (!BoundBy(request.get(), deadline)) return TimedOut(answer);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return Failed(answer);
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return Failed(answer);
  answer.status = static_cast<long>(status);

  std::string body;
  for (;;) {
    if (!BoundBy(request.get(), deadline)) return TimedOut(answer);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) return Failed(answer);
    if (available == 0) break;
    if (body.size() + available > kMostHttpBodyBytes) {
      answer.failure = HttpFailure::TooLarge;
      return answer;
    }
    const std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), body.data() + at, available, &read)) return Failed(answer);
    body.resize(at + read);
  }
  answer.body = std::move(body);
  if (status >= 300 && status < 400) {
    answer.failure = HttpFailure::Redirected;
    DWORD bytes = 0;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes > 0) {
      std::wstring location(bytes / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                              &bytes, WINHTTP_NO_HEADER_INDEX)) {
        location.resize(bytes / sizeof(wchar_t));
        answer.detail = WideToUtf8(location);
      }
    }
  } else if (status != 200) {
    answer.failure = HttpFailure::ErrorStatus;
  }
  return answer;
}

}  // namespace orvik
