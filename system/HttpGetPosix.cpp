#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "system/HttpGet.h"

namespace orvik {

namespace {

struct Body {
  std::string text;
  bool tooLarge = false;
};

// Takes what libcurl received; a short count stops the transfer, which is
// how a body over the bound ends it.
std::size_t Take(char* data, std::size_t size, std::size_t count, void* to) {
  Body& body = *static_cast<Body*>(to);
  const std::size_t bytes = size * count;
  if (body.text.size() + bytes > kMostHttpBodyBytes) {
    body.tooLarge = true;
    return 0;
  }
  body.text.append(data, bytes);
  return bytes;
}

HttpFailure KindOf(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT: return HttpFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::NameNotFound;
    case CURLE_COULDNT_CONNECT: return HttpFailure::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return HttpFailure::SecureChannel;
    default: return HttpFailure::Other;
  }
}

// Whether the address begins with http:// or https://, in any case. The
// scheme is judged here rather than by libcurl's refusal, whose code it
// shares with an answer that is not HTTP at all.
bool HttpScheme(const std::string& url) {
  const auto begins = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  return begins("http://") || begins("https://");
}

}  // namespace

HttpAnswer HttpGet(const std::string& url) {
  HttpAnswer answer;
  if (!HttpScheme(url)) {
    answer.failure = HttpFailure::UnsupportedScheme;
    return answer;
  }
  // libcurl's global state is made once, before the first handle.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    answer.failure = HttpFailure::Other;
    answer.detail = "libcurl could not make a handle";
    return answer;
  }
  CURL* handle = curl.get();
  Body body;
  char words[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kHttpConnectTimeout).count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kHttpTotalTimeout).count()));
  // Time-outs by the clock, not by a signal, which a library must not take.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Every encoding libcurl can undo; the API's JSON shrinks tenfold.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "setorvik-cli");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Take);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, words);
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  if (body.tooLarge) {
    answer.failure = HttpFailure::TooLarge;
    return answer;
  }
  if (code != CURLE_OK) {
    answer.failure = KindOf(code);
    answer.detail = words[0] != '\0' ? words : curl_easy_strerror(code);
    return answer;
  }
  answer.body = std::move(body.text);
  if (answer.status >= 300 && answer.status < 400) {
    const char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    answer.failure = HttpFailure::Redirected;
    answer.detail = location ? location : "";
  } else if (answer.status != 200) {
    answer.failure = HttpFailure::ErrorStatus;
  }
  return answer;
}

}  // namespace orvik
