import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { i18n } from './i18n'
import './styles/global.css'

const app = createApp(App)
app.use(createPinia())
app.use(i18n)
// No context menu anywhere in the window, text fields included.
window.addEventListener('contextmenu', (e) => e.preventDefault())
app.mount('#app')
