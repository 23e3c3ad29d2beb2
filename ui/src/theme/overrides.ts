// The two sets of colour overrides. Each starts from the toolkit's full common palette of
// its kind; the component themes stay the toolkit's defaults, so the dark look comes from
// the dark palette and these values alone.
import { darkTheme, lightTheme, type GlobalThemeOverrides } from 'naive-ui'

export const darkThemeOverrides: GlobalThemeOverrides = {
  common: {
    ...darkTheme.common,
    primaryColor: '#FF9B2F',
    primaryColorHover: '#FF9B2F',
    primaryColorPressed: '#FF9B2F',
    primaryColorSuppl: '#FF9B2F',
    successColor: '#2fb2ff',
    errorColor: '#ff472f',
    bodyColor: '#121821',
    textColor2: '#eeeeee',
    tableColor: '#1a222f',
    tableHeaderColor: '#232e40',
    tableColorHover: '#333333',
    tableColorStriped: '#eeeeee',
    invertedColor: '#2fb2ff',
  },
  Tooltip: { textColor: '#eeeeee', color: '#0c0e10', boxShadow: 'none', padding: '4px 8px' },
  FloatButton: { boxShadow: 'none' },
  Progress: { fillColor: '#2fb2ff' },
  Switch: { railColorActive: '#FF9B2F', iconColor: '#444444' },
  Checkbox: { colorChecked: '#FF9B2F' },
  Card: { borderRadius: '6px', colorModal: '#1a222f' },
  Slider: { indicatorTextColor: '#FF9B2F' },
  Message: { maxWidth: '400px', colorWarning: '#0c0e10', iconColorWarning: '#ff9B2F' },
  Dropdown: { optionColorActive: '#4f4f4f' },
}

export const lightThemeOverrides: GlobalThemeOverrides = {
  common: {
    ...lightTheme.common,
    primaryColor: '#1976D2',
    primaryColorHover: '#1E88E5',
    primaryColorPressed: '#42A5F5',
    primaryColorSuppl: '#1E88E5',
    bodyColor: '#f8f8f8',
    textColor2: '#111111',
    tableColor: '#ececec',
    tableHeaderColor: '#dadada',
    tableColorHover: '#c8c8c8',
    tableColorStriped: '#000000',
    invertedColor: '#1976D2',
  },
  Tooltip: { textColor: '#eeeeee', color: '#444444', boxShadow: 'none', padding: '4px 8px' },
  FloatButton: { boxShadow: 'none' },
  Switch: { railColorActive: '#1976D2' },
  Checkbox: { border: '1px solid #bcbcbc' },
  Card: { borderRadius: '6px', colorModal: '#f2f2f2' },
  Message: {
    maxWidth: '400px',
    colorWarning: '#eeeeee',
    iconColorWarning: '#1976D2',
    textColor: '#222222',
  },
  Input: { border: '1px solid #bcbcbc', iconColor: '#aaaaaa', placeholderColor: '#888888' },
  InternalSelection: { border: '1px solid #bcbcbc', arrowColor: '#888888' },
  InternalSelectMenu: { optionTextColorActive: '#1976D2' },
}
