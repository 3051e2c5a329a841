// The search field answers the requests for its focus (`focusSearchInput`) once the
// screen has rendered, so the next scan lands in it.
import { watch, type Ref } from 'vue'
import { useTillProductsStore } from '@/stores/tillProducts'

export function useSearchFieldFocus(field: Readonly<Ref<HTMLInputElement | null>>): void {
  const products = useTillProductsStore()
  watch(
    () => products.focusRequests,
    () => field.value?.focus(),
    { flush: 'post' },
  )
}
