// IObjectSafety is served as any listed interface and reached from the object's others.
#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/object_safety.h"
#include "testing/hr_matchers.h"

namespace {

// Stores one set of option bits for the whole object: both methods ignore the interface identifier
// they are given.
class SafeObject final : public ComObject<SafeObject, IObjectSafety> {
 public:
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = enabled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled) override {
    // Bits outside mask keep their old value. From 0, mask 3 with enabled 2 gives (0 & ~3) | (2 &
    // 3) = 2.
    enabled_ = (enabled_ & ~mask) | (enabled & mask);
    return S_OK;
  }

 private:
  DWORD enabled_ = 0;
};

TEST(ObjectSafetyTest, IsAnsweredByItsIdentifier) {
  EXPECT_EQ(MakeGuid("CB5BDC81-93C1-11CF-8F20-00805F2CD064"), IidOf<IObjectSafety>());
  ComPtr<SafeObject> object;
  ASSERT_HR(S_OK, SafeObject::Create(&object));
  ComPtr<IUnknown> unknown;
  // Starting from IUnknown makes the next step a real interface query; a ComPtr to the class could
  // reach IObjectSafety by plain C++ conversion.
  ASSERT_HR(S_OK, object->QueryInterface(IidOf<IUnknown>(), unknown.OutVoid()));
  ComPtr<IObjectSafety> safety;
  ASSERT_HR(S_OK, unknown.As(&safety));
  EXPECT_HR(S_OK, safety->SetInterfaceSafetyOptions(IID_NULL, 3, INTERFACESAFE_FOR_UNTRUSTED_DATA));
  DWORD supported = 0, enabled = 0;
  EXPECT_HR(S_OK, safety->GetInterfaceSafetyOptions(IID_NULL, &supported, &enabled));
  EXPECT_EQ(3u, supported);
  // Mask 3 covered both bits, so the caller bit is now off.
  EXPECT_EQ(INTERFACESAFE_FOR_UNTRUSTED_DATA, enabled);
}

}  // namespace
