// Placing the peer objects in a stand-in host's scene.
#include "host/peers/peers.h"

// Builds the tug, with its two layers, and the "Slip" object through the host's control calls,
// then binds each object to the entry function that answers its commands.
const wchar_t kTugName[] = L"atl";
const wchar_t kTugBodyName[] = L"atl_all";
const wchar_t kTowBarName[] = L"tbr_L";
const wchar_t kSlipName[] = L"Slip";

uint32_t krta_add_tug(uint32_t host, uint32_t parent, uint32_t *body, uint32_t *bar) {
    const uint32_t tug = krta_add_object(host, parent, kTugName, 0.0f, 0.0f, 0.0f);
    // Without a tug no layer is added: parent 0 means the scene root, so they would land there.
    const uint32_t b = tug ? krta_add_layer(host, tug, kTugBodyName, 0.0f, 0.0f, 0.0f, 0.0f) : 0;
    const uint32_t t = tug ? krta_add_layer(host, tug, kTowBarName, 0.0f, 0.0f, 0.0f, 0.0f) : 0;
    if (tug) krta_attach_entry(host, tug, tug_entry);
    // A layer that could not be added gives 0 here, though the tug's handle is still returned.
    if (body) *body = b;
    if (bar) *bar = t;
    return tug;
}

uint32_t krta_add_slip(uint32_t host, uint32_t parent) {
    const uint32_t slip = krta_add_object(host, parent, kSlipName, 0.0f, 0.0f, 0.0f);
    if (slip) krta_attach_entry(host, slip, slip_entry);
    return slip;
}

PeerObjects krta_add_peers(uint32_t host) {
    PeerObjects peers = {};
    peers.tug = krta_add_tug(host, 0, &peers.tug_body, &peers.tow_bar);
    // Added even when the tug failed.
    peers.slip = krta_add_slip(host, 0);
    return peers;
}
