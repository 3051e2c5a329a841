// The search field answers the requests for its focus (`focusSearchInput`) once the
// screen has rendered, so the next scan lands in it. The focus waits for the whole render
// to end: a dialog closed in the same change hands the page back (lifts its inertness)
// only in its own post-render step, and an inert field takes no focus.
import { nextTick, watch, type Ref } from 'vue'
import { useTillProductsStore } from '@/stores/tillProducts'

export function useSearchFieldFocus(field: Readonly<Ref<HTMLInputElement | null>>): void {
  const products = useTillProductsStore()
  watch(
    () => products.focusRequests,
    () => void nextTick(() => field.value?.focus()),
    { flush: 'post' },
  )
}
