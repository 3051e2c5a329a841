// The busy overlay: one flag, no nesting count.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useLoaderStore = defineStore('loader', () => {
  const isLoading = ref(false)
  function showLoader(): void {
    isLoading.value = true
  }
  function hideLoader(): void {
    isLoading.value = false
  }
  return { isLoading, showLoader, hideLoader }
})
