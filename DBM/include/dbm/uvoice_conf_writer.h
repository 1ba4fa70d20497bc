// Writing the user's UVoice configuration: the whole UVOICE_UCONF subtree of one host
// application (and the RegisteredPresets marks of preset UVoices) rewritten in one
// registry batch, so the hive is replaced by one durable write. The new subtree is built
// in the batch's private copy of the hive; any failure leaves the stored configuration as
// it was.
//
// Layout under HKEY_CURRENT_USER\Software\CantavisApi4\<application id>:
//   UVOICE_UCONF\UVOICE_<n>        VBS VPC ID ID2 UVOICE_NAME   (n = 1, 2 ... in address order)
//   UVOICE_UCONF\UVOICE_<n>\vPrm   BRE BRI CLE GEN
//   UVOICE_UCONF\UVOICE_<n>\vPrm2  BRE BRI CLE GEN VOL
//   UVOICE_UCONF\DEFAULT           VBS VPC of the (last) default record, (0, 0) without one
//   RegisteredPresets\<library id>\<preset key>   (empty keys; never deleted)
// All values are decimal text.
//
// Thread safety: takes the library's registry lock; callers serialise rewrites.
#pragma once

#include "dbm/records.h"
#include "platform/wide.h"
#include "shared/result_codes.h"

namespace Osmira4 {

// 0, or 0x83100413 when the batch failed (nothing changed then).
ResultCode WriteUVoiceConfiguration(const platform::wstring& applicationId,
                                    const UVoiceRecordMap& records);

// Test hook: the Nth key creation or value write of the next rewrites (1 = the first of
// the next rewrite, counted across rewrites) fails. 0 disables it.
void FailUVoiceConfOperationForTesting(int n);

}  // namespace Osmira4
