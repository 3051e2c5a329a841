// Bootstrap's script runs before the entry (its modal and dismiss behaviour), then the
// styles, then the application.
import 'bootstrap'
import 'bootstrap/dist/css/bootstrap.min.css'
import 'material-icons/iconfont/filled.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { loadLaterScreensAfterPaint } from './components/laterScreens'
import { installPageProbe } from './testing/pageProbe'

const pinia = createPinia()
createApp(App).use(pinia).mount('#app')
loadLaterScreensAfterPaint()
// The tests and benchmarks read the page's stores through this probe only.
installPageProbe(pinia)
