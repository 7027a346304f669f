// One mail file after its first index update: its entries put into ascending order of date and
// time, written to the rewrite file, the mail file replaced by it, and both indexes built afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailorder/exchange_order.h"
#include "mailorder/mail_files.h"

namespace mbx {

// `current_name` is only shown. `lock` holds the mail file since its treatment began.
void SortAndRewrite(RunContext& context, const MailFileNames& names, const std::string& current_name,
                    MailLock& lock);

}  // namespace mbx
