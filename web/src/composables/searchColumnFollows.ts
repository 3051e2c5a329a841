// What the sales screen's search column shows follows the store's state while the screen
// lives: a blank field shows the selected category, the chips take the categories a sync
// brings, and a finished "Reload Products" shows every product again.
import { watch } from 'vue'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useTillProductsStore } from '@/stores/tillProducts'
import { logInfo } from '@/utils/log'

export function useSearchColumnFollows(): void {
  const products = useTillProductsStore()
  const sync = useOfflineSyncStore()
  watch(
    () => products.inputNeedle,
    (text) => {
      if (text.trim() === '') products.showCategoryOfBlankField()
    },
  )
  watch(
    () => sync.categories,
    (list) => products.adoptCategories(list),
  )
  watch(
    () => products.productsReloaded,
    () => {
      logInfo('Products reloaded - resetting category to "all"')
      void products.handleCategoryClick('all')
    },
  )
}
