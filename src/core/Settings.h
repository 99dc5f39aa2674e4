#pragma once

#include <QString>

// The servers the program talks to. Their hosts are ours to choose; the paths
// and queries that go with them are fixed by the callers. Each can be pointed
// elsewhere from the environment, so tests and demos can use a local server.
namespace Settings {

// Scheme and host (with an optional port) of the update server, without a
// trailing "/". Default https://updates.tolvane.example; $TOLVANE_UPDATE_BASE
// replaces it when it is an http or https address with a host.
QString updateBase();

// Scheme and host of the donation service's payment page, without a trailing
// "/". Default https://donate.tolvane.example; $TOLVANE_DONATION_BASE
// replaces it under the same rule.
QString donationBase();

// The account that receives the donations, ready for a query (percent-encoded
// where a query needs it). Default donations%40tolvane.example;
// $TOLVANE_DONATION_ACCOUNT replaces it.
QString donationAccount();

} // namespace Settings
