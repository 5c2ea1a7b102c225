#include "ssp-main/home.h"

#include <string>

#include "platform/settings/settings.h"
#include "ssp-main/jobs/five_minute_copy.h"

namespace sspmain {

void home(http::ResponseWriter& w, const http::Request&) {
  // The event copy runs here, before the page is written; while a copy is already running in
  // this process, the page waits for that one instead, so health checks never pile copies up.
  processRedisCron();
  const std::string& label = settings::Get().label_word;
  // No content type: the server infers text/html from the page.
  w.Write("<html>\n\t<title>" + label + " SSP API</title>\n\t<body>\n\t\t<h1>" + label +
          " SSP API Openrtb 3.0 & 2.5</h1>\n\t</body>\n</html>\n");
}

void validataion(http::ResponseWriter& w, const http::Request&) {
  w.Write(settings::Get().verification_text);
}

}  // namespace sspmain
