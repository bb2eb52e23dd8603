/*
 * Setting the path and stopping the graph report S_OK, while each source addition and each
 * delivery reports E_NOTIMPL, so only calls that carry no media succeed.
 */
#include "driver/UnfinishedOutput.h"

HRESULT UnfinishedOutput::SetOutputFile(const char*, std::int32_t) {
    return S_OK;
}

HRESULT UnfinishedOutput::AddVideoSource(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return E_NOTIMPL;
}

HRESULT UnfinishedOutput::AddAudioSource(std::int32_t, std::int32_t, std::int32_t) {
    return E_NOTIMPL;
}

HRESULT UnfinishedOutput::DeliverVideo(const std::uint8_t*, std::int32_t, bool) {
    return E_NOTIMPL;
}

HRESULT UnfinishedOutput::DeliverAudio(std::int32_t, const std::uint8_t*) {
    return E_NOTIMPL;
}

HRESULT UnfinishedOutput::StopGraph() {
    return S_OK;
}
